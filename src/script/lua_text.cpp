#include "lua_text.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace script {

QString textFromLua(const char* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0)
        return QString();
    const QByteArrayView view(bytes, static_cast<qsizetype>(length));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(view);
}

} // namespace script

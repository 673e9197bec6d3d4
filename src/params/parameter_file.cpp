#include "parameter_file.h"

#include "support/exchange.h"
#include "support/input_file.h"
#include "support/int_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <string>

namespace params {

const char* const kParameterFileName = "ORBA2Prms.ini";
const char* const kParameterFileSection = "Parametres ORBA2";

namespace {

bool isCommentLine(const QByteArray& trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The comment lines that end the file. The INI library drops comments that
// no section or key follows; they are put back on save. A file of nothing
// but comments keeps them as its heading, so it has no such tail.
QByteArray trailingComments(QByteArray text)
{
    // Lines end where the INI library ends them: a lone CR ends one too, or
    // a key after it would be taken for part of a comment and moved.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    // Only the last line that is neither blank nor a comment and those after
    // it play a part: a long file is not split whole.
    for (qsizetype end = text.size(); end > 0;) {
        const qsizetype lineStart = text.lastIndexOf('\n', end - 1) + 1;
        const QByteArray trimmed = text.mid(lineStart, end - lineStart).trimmed();
        if (!trimmed.isEmpty() && !isCommentLine(trimmed)) {
            text.remove(0, lineStart);
            break;
        }
        end = lineStart - 1;
    }
    const QList<QByteArray> lines = text.split('\n');
    qsizetype first = lines.size();
    bool sawComment = false;
    while (first > 0) {
        const QByteArray trimmed = lines[first - 1].trimmed();
        if (!trimmed.isEmpty() && !isCommentLine(trimmed))
            break;
        sawComment = sawComment || !trimmed.isEmpty();
        --first;
    }
    if (!sawComment || first == 0)
        return {};
    QByteArray tail;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() && tail.isEmpty())
            continue;
        tail += line;
        tail += '\n';
    }
    while (tail.endsWith("\n\n"))
        tail.chop(1);
    return tail;
}

// The lines "[<section>]", compared as the INI library compares section
// names (case aside); a pass over the text, whatever its size.
int headingsOf(const QByteArray& text, const char* section)
{
    const QByteArrayView wanted(section);
    int count = 0;
    qsizetype start = 0;
    while (start < text.size() && !support::exchangesStoppedForGood()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = QByteArrayView(text.constData() + start, end - start).trimmed();
        if (line.startsWith('[') && line.endsWith(']') &&
            line.sliced(1, line.size() - 2).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            ++count;
        start = end + 1;
    }
    return count;
}

// A line the INI library takes for a section's heading: "[" after any
// spaces, then a "]" on the same line.
bool isHeading(QByteArrayView line)
{
    while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
        line = line.sliced(1);
    return line.startsWith('[') && line.indexOf(']') > 0;
}

bool isBlankOrComment(QByteArrayView line)
{
    line = line.trimmed();
    return line.isEmpty() || line.startsWith(';') || line.startsWith('#');
}

// A long file goes to the INI library a piece at a time, so that a bench's
// signal ends its reading within a piece rather than after the whole file.
// Each piece ends after a line that is neither blank nor a comment (a
// comment stays with the key it precedes) and the next one starts with the
// heading then in force, so that its keys land in the same section.
constexpr qsizetype kLoadPieceBytes = 16 * 1024;

enum class Loaded { Done, Failed, Interrupted };

Loaded loadInPieces(CSimpleIniA& ini, const QByteArray& text)
{
    if (text.size() <= kLoadPieceBytes)
        return ini.LoadData(text.constData(), size_t(text.size())) < 0 ? Loaded::Failed : Loaded::Done;
    QByteArray heading;
    qsizetype start = 0;
    while (start < text.size()) {
        if (support::exchangesStoppedForGood())
            return Loaded::Interrupted;
        qsizetype end = text.size();
        if (text.size() - start > kLoadPieceBytes) {
            qsizetype cut = text.indexOf('\n', start + kLoadPieceBytes);
            while (cut >= 0) {
                const qsizetype lineStart = text.lastIndexOf('\n', cut - 1) + 1;
                if (!isBlankOrComment(QByteArrayView(text.constData() + lineStart, cut - lineStart)))
                    break;
                cut = text.indexOf('\n', cut + 1);
            }
            end = cut < 0 ? text.size() : cut + 1;
        }
        const QByteArrayView piece(text.constData() + start, end - start);
        const QByteArray data =
            start == 0 || heading.isEmpty() ? piece.toByteArray() : heading + '\n' + piece.toByteArray();
        if (ini.LoadData(data.constData(), size_t(data.size())) < 0)
            return Loaded::Failed;
        // The heading in force after this piece.
        for (qsizetype line = start; line < end;) {
            qsizetype lineEnd = text.indexOf('\n', line);
            if (lineEnd < 0 || lineEnd > end)
                lineEnd = end;
            const QByteArrayView view(text.constData() + line, lineEnd - line);
            if (isHeading(view))
                heading = view.trimmed().toByteArray();
            line = lineEnd + 1;
        }
        start = end;
    }
    return Loaded::Done;
}

// Windows returns a value written between matching quotes without them.
QByteArray unquoted(QByteArray text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace

struct ParameterFile::Ini {
    CSimpleIniA ini;
    bool crlf = false;
    QByteArray tail;

    Ini()
    {
        ini.SetSpaces(false);
        // Duplicate keys are loaded, and a lookup takes the first, as
        // Windows does; setting a key folds its duplicates into one line.
        ini.SetMultiKey(true);
    }
};

QString parameterKey(int number)
{
    return QStringLiteral("PRM_%1").arg(number);
}

std::optional<int> parameterNumberOfKey(const QString& key)
{
    // Most keys of a long file fail here, spared the expression.
    if (!key.startsWith(QLatin1String("PRM_"), Qt::CaseInsensitive))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^PRM_(0|[1-9][0-9]{0,2})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(key);
    if (!match.hasMatch())
        return std::nullopt;
    const int number = match.captured(1).toInt();
    return number < kFileParameterCount ? std::optional<int>(number) : std::nullopt;
}

QString parameterFilePath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kParameterFileName);
}

ParameterFile::ParameterFile(QString path) : path_(std::move(path)), ini_(std::make_unique<Ini>()) {}

ParameterFile::~ParameterFile() = default;

ParameterFile::OpenResult ParameterFile::open()
{
    ini_ = std::make_unique<Ini>();
    error_.clear();
    sectionHeadings_ = 0;
    const support::InputFile input = support::readInputFile(path_, kMaxParameterFileBytes);
    switch (input.status) {
    case support::InputFile::Status::Read:
        break;
    case support::InputFile::Status::Missing:
        return OpenResult::Missing;
    case support::InputFile::Status::Unreadable:
        error_ = input.reason;
        return OpenResult::Unreadable;
    case support::InputFile::Status::NotRegular:
        error_ = QStringLiteral("ce n'est pas un fichier ordinaire");
        return OpenResult::Unreadable;
    case support::InputFile::Status::TooLarge:
        error_ = QStringLiteral("plus de 1 Mio");
        return OpenResult::TooLarge;
    case support::InputFile::Status::Interrupted:
        error_ = QStringLiteral("lecture interrompue");
        return OpenResult::Interrupted;
    }
    const QByteArray& text = input.bytes;
    // The INI library stops at a zero byte: a rewrite would cut such a file
    // (a UTF-16 one, say) short, so it is refused rather than damaged.
    if (text.contains('\0')) {
        error_ = QStringLiteral("ce n'est pas un fichier texte 8 bits");
        return OpenResult::Unreadable;
    }
    switch (loadInPieces(ini_->ini, text)) {
    case Loaded::Done:
        break;
    case Loaded::Failed:
        error_ = QStringLiteral("format INI illisible");
        return OpenResult::Unreadable;
    case Loaded::Interrupted:
        error_ = QStringLiteral("lecture interrompue");
        return OpenResult::Interrupted;
    }
    ini_->crlf = text.contains("\r\n");
    sectionHeadings_ = headingsOf(text, kParameterFileSection);
    ini_->tail = trailingComments(text);
    return OpenResult::Opened;
}

std::optional<int32_t> ParameterFile::value(int number) const
{
    const QByteArray key = parameterKey(number).toLatin1();
    const char* text = ini_->ini.GetValue(kParameterFileSection, key.constData(), nullptr);
    if (text == nullptr)
        return std::nullopt;
    return support::parseInt32(QString::fromUtf8(unquoted(QByteArray(text))));
}

bool ParameterFile::hasKey(int number) const
{
    const QByteArray key = parameterKey(number).toLatin1();
    return ini_->ini.GetValue(kParameterFileSection, key.constData(), nullptr) != nullptr;
}

bool ParameterFile::hasSection() const
{
    return ini_->ini.GetSection(kParameterFileSection) != nullptr;
}

QStringList ParameterFile::otherKeys() const
{
    CSimpleIniA::TNamesDepend keys;
    QStringList others;
    if (support::exchangesStoppedForGood() || !ini_->ini.GetAllKeys(kParameterFileSection, keys))
        return others;
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    // A set keeps this linear: a file may hold a hundred thousand keys.
    QSet<QString> seen;
    for (const CSimpleIniA::Entry& entry : keys) {
        // A signal ends a long list at once; the caller sees it and stops.
        if (support::exchangesStoppedForGood())
            break;
        const QString key = QString::fromUtf8(entry.pItem);
        if (!parameterNumberOfKey(key) && !seen.contains(key)) {
            seen.insert(key);
            others << key;
        }
    }
    return others;
}

QStringList ParameterFile::repeatedKeys() const
{
    QStringList repeated;
    const CSimpleIniA::TKeyVal* keys = ini_->ini.GetSection(kParameterFileSection);
    if (keys == nullptr)
        return repeated;
    // The section's keys are ordered without case, a key's lines side by side
    // in file order: the first line of each run of two or more.
    CSimpleIniA::TNamesDepend firsts;
    const CSimpleIniA::Entry* runStart = nullptr;
    bool runSaid = false;
    for (auto key = keys->begin(); key != keys->end() && !support::exchangesStoppedForGood(); ++key) {
        if (runStart != nullptr && qstricmp(runStart->pItem, key->first.pItem) == 0) {
            if (!runSaid)
                firsts.push_back(*runStart);
            runSaid = true;
        } else {
            runStart = &key->first;
            runSaid = false;
        }
    }
    firsts.sort(CSimpleIniA::Entry::LoadOrder());
    for (const CSimpleIniA::Entry& entry : firsts)
        repeated << QString::fromUtf8(entry.pItem);
    return repeated;
}

int ParameterFile::sectionHeadings() const
{
    return sectionHeadings_;
}

void ParameterFile::setValue(int number, int32_t value)
{
    QByteArray key = parameterKey(number).toLatin1();
    // An existing key keeps the spelling it has in the file ("prm_3" stays
    // so). The section's keys compare without case: its first match is the
    // lower bound, found without copying the 400 keys for each of 400 sets.
    if (const CSimpleIniA::TKeyVal* keys = ini_->ini.GetSection(kParameterFileSection)) {
        const auto first = keys->lower_bound(CSimpleIniA::Entry(key.constData()));
        if (first != keys->end() && qstricmp(first->first.pItem, key.constData()) == 0)
            key = first->first.pItem;
    }
    const std::string text = std::to_string(value);
    ini_->ini.SetValue(kParameterFileSection, key.constData(), text.c_str(), nullptr, true);
}

std::optional<QByteArray> ParameterFile::text() const
{
    std::string saved;
    if (ini_->ini.Save(saved, true) < 0)
        return std::nullopt;
    QByteArray text = QByteArray::fromStdString(saved);
    if (!ini_->tail.isEmpty() && !text.endsWith(ini_->tail)) {
        if (!text.isEmpty() && !text.endsWith("\n\n"))
            text += '\n';
        text += ini_->tail;
    }
    if (ini_->crlf)
        text.replace("\n", "\r\n");
    return text;
}

bool ParameterFile::save()
{
    error_.clear();
    const std::optional<QByteArray> text = this->text();
    if (!text) {
        error_ = QStringLiteral("mise en forme impossible");
        return false;
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() || !file.commit()) {
        error_ = file.errorString();
        return false;
    }
    return true;
}

} // namespace params

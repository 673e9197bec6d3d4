/*
 * Keeps per-window state in an INI file through an event filter on the whole application, using
 * each window's object name as the group. The first Show of a remembered window, marked by a
 * dynamic property, restores its listed controls and then its saved geometry when that still fits
 * whole on a screen; otherwise a window that is neither a dialog nor the main window is placed
 * beside the visible main window. Each Hide, and saveAll at the end, writes the geometry and
 * control values back. File dialogs are handled apart: on showing they open in the folder last
 * chosen from the same owner window, and a chosen file stores its folder at once.
 */
#include "window_memory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>

namespace ui {

namespace {

const char* const kMainWindow = "TFormMain";
// Dynamic property set on a window at its first Show, so its state is restored once per widget.
const char* const kPlaced = "otcPlaced";
// Pixels between the main window's frame and a window placed beside it.
const int kGap = 8;

// The controls whose values a window gets back, by window. The logger
// always logs cells 0 to 9: its format, period, duration and trigger are
// what a technician sets; the tuning window's period and the jog's step likewise.
struct RememberedControls {
    const char* window;
    // Object names of child widgets, read and written through their user property.
    std::initializer_list<const char*> controls;
};
const RememberedControls kRemembered[] = {
    {"TLogUserMemory", {"RadioFormatEntier", "RadioFormatFloat", "UpDownPeriode", "UpDownDuree", "UpDownBitTrigger"}},
    {"TORBADriveCfg", {"PeriodeTrackBar"}},
    // The jog's step, never its keys: "Jog clavier" always starts unchecked.
    {"TFormMain", {"ComboBoxPas"}},
};

bool isRemembered(const QWidget* widget)
{
    // A window without an object name has no group to keep its state in.
    if (!widget->isWindow() || widget->objectName().isEmpty())
        return false;
    // Popups, tool tips, boxes and file dialogs come and go: they keep no place.
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
        return false;
    return qobject_cast<const QMessageBox*>(widget) == nullptr && qobject_cast<const QFileDialog*>(widget) == nullptr &&
           qobject_cast<const QMenu*>(widget) == nullptr && !widget->objectName().startsWith(QLatin1String("qt_"));
}

// The title bar the window manager will add above the client area.
int titleBarHeight(const QWidget* window)
{
    // Frame height minus client height; before the window manager has framed the window this is 0,
    // so the style's title bar height plus 4 is used instead.
    const int measured = window->frameGeometry().height() - window->geometry().height();
    return measured > 0 ? measured : window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
}

QWidget* mainWindow()
{
    // The first visible top-level window named TFormMain; while it is hidden there is nothing to
    // place beside.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(kMainWindow) && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

WindowMemory::WindowMemory(const QString& path, QObject* parent)
    : QObject(parent), settings_(new QSettings(path, QSettings::IniFormat, this))
{
    // On the application it sees every widget's Show and Hide; eventFilter always returns false,
    // so no event is stopped.
    qApp->installEventFilter(this);
}

WindowMemory::~WindowMemory()
{
    // The application object may already be gone when this object is destroyed.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

QString WindowMemory::stateFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orbalink-testcenter/state.ini");
}

bool WindowMemory::fitsOnAScreen(const QRect& frame)
{
    // The rectangle must lie whole on one screen: a frame spanning two screens does not fit.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(frame))
            return true;
    return false;
}

void WindowMemory::saveAll()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && isRemembered(window))
            save(window);
    // Writes the file now instead of leaving it to QSettings.
    settings_->sync();
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !widget->isWindow())
        return false;
    // File dialogs are taken before isRemembered, which rejects them.
    if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
        if (event->type() == QEvent::Show)
            fileDialogShown(dialog);
        return false;
    }
    if (!isRemembered(widget))
        return false;
    // The property is set before the restore, so only the first Show restores; every Hide saves.
    if (event->type() == QEvent::Show && !widget->property(kPlaced).toBool()) {
        widget->setProperty(kPlaced, true);
        firstShow(widget);
    } else if (event->type() == QEvent::Hide) {
        save(widget);
    }
    return false;
}

void WindowMemory::firstShow(QWidget* window)
{
    // A control that is not found, or a value never saved, is skipped and the control keeps its
    // starting value.
    settings_->beginGroup(window->objectName());
    const QRect saved = settings_->value(QStringLiteral("geometry")).toRect();
    for (const RememberedControls& remembered : kRemembered) {
        if (window->objectName() != QLatin1String(remembered.window))
            continue;
        for (const char* name : remembered.controls) {
            QWidget* control = window->findChild<QWidget*>(QLatin1String(name));
            const QVariant value = settings_->value(QLatin1String(name));
            if (control != nullptr && value.isValid())
                control->metaObject()->userProperty().write(control, value);
        }
    }
    settings_->endGroup();

    // A fixed-size window keeps its current size and takes only the saved position.
    const bool fixedSize = window->minimumSize() == window->maximumSize();
    QRect wanted = saved;
    if (fixedSize && saved.isValid())
        wanted.setSize(window->size());
    // The client rectangle is raised by the title bar's height before the check: saved at y = 10
    // under a 30 px title bar, the frame would start at -20 and the window is placed afresh.
    if (saved.isValid() && fitsOnAScreen(wanted.adjusted(0, -titleBarHeight(window), 0, 0))) {
        window->setGeometry(wanted);
        return;
    }
    // The main window and dialogs without a usable saved place stay where Qt puts them.
    if (window->objectName() != QLatin1String(kMainWindow) && qobject_cast<QDialog*>(window) == nullptr)
        placeBesideMainWindow(window);
}

void WindowMemory::placeBesideMainWindow(QWidget* window)
{
    const QWidget* main = mainWindow();
    if (main == nullptr || main->screen() == nullptr)
        return;
    const QRect area = main->screen()->availableGeometry();
    const QRect mainFrame = main->frameGeometry();
    const int title = titleBarHeight(window);
    const QSize size = window->size();
    // The client top follows the main frame's top plus a title bar, kept between the area's top
    // plus a title bar and the area's bottom minus the window's height; the qMax keeps the upper
    // bound from falling below the lower one.
    const int top =
        qBound(area.top() + title, mainFrame.top() + title, qMax(area.top() + title, area.bottom() - size.height()));
    // Right of the main window first, then left of it; each candidate must fit with its title bar.
    for (const int left : {mainFrame.right() + kGap, mainFrame.left() - kGap - size.width()}) {
        const QRect client(QPoint(left, top), size);
        if (area.contains(client.adjusted(0, -title, 0, 0))) {
            window->move(client.topLeft());
            return;
        }
    }
    // No room on either side: as far from the main window's middle as fits.
    const int left = mainFrame.center().x() < area.center().x() ? area.right() - size.width() : area.left();
    window->move(qMax(area.left(), left), top);
}

void WindowMemory::save(QWidget* window)
{
    settings_->beginGroup(window->objectName());
    // Client geometry, the same one firstShow gives back through setGeometry.
    settings_->setValue(QStringLiteral("geometry"), window->geometry());
    for (const RememberedControls& remembered : kRemembered) {
        if (window->objectName() != QLatin1String(remembered.window))
            continue;
        for (const char* name : remembered.controls)
            if (const QWidget* control = window->findChild<QWidget*>(QLatin1String(name)))
                settings_->setValue(QLatin1String(name), control->metaObject()->userProperty().read(control));
    }
    settings_->endGroup();
}

void WindowMemory::fileDialogShown(QFileDialog* dialog)
{
    // Keyed by the window that asked; a folder that has gone is not offered.
    const QWidget* owner = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
    const QString key =
        QStringLiteral("folders/%1")
            .arg(owner != nullptr && !owner->objectName().isEmpty() ? owner->objectName() : QStringLiteral("default"));
    const QString folder = settings_->value(key).toString();
    // A remembered folder is used only while it still exists as a directory.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        // The proposed file is taken before the folder changes, so its name can be proposed again
        // in the new folder.
        const QStringList selected = dialog->selectedFiles();
        dialog->setDirectory(folder);
        // The name the program proposed stays proposed, in the remembered folder.
        if (dialog->acceptMode() == QFileDialog::AcceptSave && !selected.isEmpty())
            dialog->selectFile(QFileInfo(selected.front()).fileName());
    }
    // The chosen file's folder is stored and written at once, not only at the next saveAll.
    connect(dialog, &QFileDialog::fileSelected, this, [this, key](const QString& file) {
        settings_->setValue(key, QFileInfo(file).absolutePath());
        settings_->sync();
    });
}

} // namespace ui

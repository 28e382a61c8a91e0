#include "Unit2.h"

#include "display_text.h"
#include "ui_Unit2.h"

#include <QKeyEvent>

TForm2* Form2 = nullptr;

namespace {

constexpr ushort kCtrlA = 1;

// The character a key press types, as the control characters of Ctrl+letter
// included, or a null character for keys that type none.
QChar TypedCharacter(const QKeyEvent& event)
{
    if (!event.text().isEmpty())
        return event.text().front();
    bool ctrlOnly = (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (ctrlOnly && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return QChar(static_cast<ushort>(event.key() - Qt::Key_A + 1));
    return {};
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    Memo1 = ui->Memo1;
    move(192, 107);
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    Memo1->installEventFilter(this);
}

TForm2::~TForm2() = default;

void TForm2::ShowInFront()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TForm2::AppendLines(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size() + 1;
    std::string text;
    text.reserve(bytes + bytes / 2);  // code page 950 grows by half at most as UTF-8
    for (const auto& line : lines) {
        if (!text.empty())
            text += '\n';
        quorvel::AppendDisplayText(text, line);
    }
    // One insertion for all the lines keeps a restore of many users fast.
    if (Memo1->document()->isEmpty())
        Memo1->setPlainText(QString::fromStdString(text));
    else
        Memo1->appendPlainText(QString::fromStdString(text));
}

void TForm2::Memo1KeyPress(QObject*, QChar& Key)
{
    if (Key.unicode() == kCtrlA)
        Memo1->selectAll();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        QChar key = TypedCharacter(*static_cast<QKeyEvent*>(event));
        if (!key.isNull())
            Memo1KeyPress(Memo1, key);
    }
    return QWidget::eventFilter(watched, event);  // the key goes on to Memo1
}

// Qt's own texts in Traditional Chinese once the translation is installed.
#include "qt_translation.h"
#include "window_test_support.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>

namespace {

class QtTranslation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installed = InstallQtTranslation(*QCoreApplication::instance()); }
    static inline bool installed = false;
};

TEST_F(QtTranslation, DialogButtonsAreChinese)
{
    ASSERT_TRUE(installed);
    const std::pair<QDialogButtonBox::StandardButton, QString> cases[] = {
        {QDialogButtonBox::Ok, "確定"}, {QDialogButtonBox::Cancel, "取消"}, {QDialogButtonBox::Open, "開啟"}};
    for (const auto& [button, text] : cases) {
        QDialogButtonBox box(button);
        EXPECT_EQ(box.button(button)->text().remove('&').remove(QRegularExpression(R"(\(\w\))")), text);
    }
}

TEST_F(QtTranslation, ProgressDialogAndMessageBoxSpeakChinese)
{
    ASSERT_TRUE(installed);
    QProgressDialog progress;
    EXPECT_EQ(progress.findChild<QPushButton*>()->text(), "取消");
    QMessageBox box(QMessageBox::Information, "t", "m", QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&'), "確定");
}

// The menu of Users config's text area: Qt's own, with nothing of the file
// system behind it (a file dialog would ask every volume of the machine).
TEST_F(QtTranslation, TextAreaMenuSpeaksChinese)
{
    ASSERT_TRUE(installed);
    QPlainTextEdit edit("text");
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text().remove('&').remove(QRegularExpression(R"(\(\w\))")).remove(QRegularExpression(R"(\t.*)"));
    EXPECT_TRUE(texts.contains("複製")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("全部選擇")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter("Copy").isEmpty());
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()

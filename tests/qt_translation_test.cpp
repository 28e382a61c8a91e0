// Qt's own texts in Traditional Chinese once the translation is installed.
#include "qt_translation.h"
#include "window_test_support.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>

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

TEST_F(QtTranslation, ChooserSpeaksChinese)
{
    ASSERT_TRUE(installed);
    QFileDialog chooser;
    chooser.setOptions(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::Directory);
    QStringList texts;
    for (const QLabel* label : chooser.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_FALSE(texts.filter(QRegularExpression("[\\x{4E00}-\\x{9FFF}]")).isEmpty()) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter("Look in").isEmpty());
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()

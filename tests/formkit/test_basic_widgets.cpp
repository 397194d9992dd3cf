// Spin edit, fonts and label pairing.
#include "FormkitTestUtil.h"

#include "formkit/Accessibility.h"
#include "formkit/Fonts.h"
#include "formkit/SpinEdit.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>

using fk::SpinEdit;

TEST(SpinEdit, ValueRangeAndLengthAsTheYearFieldUsesThem)
{
    fktest::ActiveWindow w;
    SpinEdit *spin = new SpinEdit(&w);
    spin->setProperty("MaxValue", 2099);
    spin->setProperty("MaxLength", 4);
    w.showActive();
    spin->setFocus();
    spin->setValue(2023);
    EXPECT_EQ(spin->value(), 2023);
    EXPECT_EQ(spin->property("Value").toInt(), 2023);

    spin->stepBy(1);
    EXPECT_EQ(spin->value(), 2024);
    spin->setValue(2099);
    spin->stepBy(1);
    EXPECT_EQ(spin->value(), 2099); // bounded by MaxValue
    spin->setValue(5000);
    EXPECT_EQ(spin->value(), 2099);

    // Typing: digits only, four at most.
    spin->setText(QString());
    fktest::typeText(spin, "19x4812");
    EXPECT_EQ(spin->text(), "1948");
    EXPECT_EQ(spin->value(), 1948);

    // An emptied edit reads as MinValue (0): "no year entered".
    spin->setText(QString());
    EXPECT_EQ(spin->value(), 0);
    spin->setMinValue(0);
    spin->clearFocus();
    EXPECT_EQ(spin->text(), "");
    EXPECT_EQ(spin->value(), 0);
}

TEST(Fonts, SongtiRendersWithAnInstalledChineseFace)
{
    fk::installFontSubstitutions();
    ASSERT_FALSE(fk::songtiSubstitute().isEmpty());
    EXPECT_EQ(fk::songtiSubstitute(), "Noto Serif CJK SC");
    QFont f = fk::designFont(QStringLiteral("宋体"), 12);
    const QFontInfo info(f);
    EXPECT_EQ(info.family(), "Noto Serif CJK SC");
    const QFontMetrics fm(f);
    EXPECT_TRUE(fm.inFont(QChar(0x4F01))); // 企
    // 12 pixels at 96 dpi.
    EXPECT_NEAR(f.pointSizeF(), 9.0, 1e-9);
    EXPECT_EQ(fk::dp(96), int(std::lround(96 * fk::designScale())));
}

TEST(Accessibility, LabelNamesItsControl)
{
    QWidget w;
    auto *label = new QLabel(QStringLiteral("所在省(自治\n区、直辖市)"), &w);
    auto *edit = new QLineEdit(&w);
    fk::pairLabel(label, edit);
    EXPECT_EQ(label->buddy(), edit);
    EXPECT_EQ(edit->accessibleName(), "所在省(自治区、直辖市)");
    EXPECT_EQ(fk::accessibleLabelText("*企业名称"), "企业名称");
    EXPECT_EQ(fk::accessibleLabelText("保存(&S)"), "保存(S)");
    EXPECT_EQ(fk::accessibleLabelText("A && B"), "A & B");
}

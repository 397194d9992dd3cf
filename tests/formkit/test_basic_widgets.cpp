// Spin edit, fonts, label pairing and what screen readers read.
#include "FormkitTestUtil.h"

#include "formkit/Accessibility.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/Fonts.h"
#include "formkit/Look.h"
#include "formkit/SpinEdit.h"
#include "formkit/TreeViewEdit.h"

#include <QAccessible>
#include <QAction>
#include <QCalendarWidget>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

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
    // Full-width digits (an input method in full-width mode) are digits.
    spin->setText(QString());
    fktest::typeText(spin, QStringLiteral("２０２４"));
    EXPECT_EQ(spin->text(), "2024");
    EXPECT_EQ(spin->value(), 2024);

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

// A required field's label holds the red star in its rich text; the control
// is named without it and described as required, and a read-only control
// is described as read-only, as long as it is read-only. Qt's accessibility
// layer (what the AT-SPI bridge reads) reports the label as the control's
// "labelled by" label, since both share a parent.
TEST(Accessibility, RequiredAndReadOnlyFieldsSaySo)
{
    QWidget w;
    auto *box = new QWidget(&w);
    auto *label = new QLabel(fk::fieldLabelMarkup(QStringLiteral("所在省(自治\n区、直辖市)"), true), box);
    label->setTextFormat(Qt::RichText);
    auto *edit = new fk::DBEdit(box);
    fk::pairLabel(label, edit, true);
    EXPECT_EQ(label->text(), "<span style=\"color:#ff0000;\">*</span>所在省(自治<br>区、直辖市)");
    EXPECT_EQ(edit->accessibleName(), "所在省(自治区、直辖市)");
    EXPECT_EQ(label->accessibleName(), "所在省(自治区、直辖市)");
    EXPECT_EQ(edit->accessibleDescription(), "必填项");
    edit->setReadOnly(true);
    EXPECT_EQ(edit->accessibleDescription(), "必填项，只读");
    edit->setReadOnly(false);
    EXPECT_EQ(edit->accessibleDescription(), "必填项");
    EXPECT_EQ(fk::fieldLabelMarkup(QStringLiteral("A<B"), false), "A&lt;B");

    // A description set by the program stays while the field is editable.
    auto *other = new QLineEdit(box);
    other->setAccessibleDescription(QStringLiteral("说明"));
    fk::applyReadOnlyLook(other, false);
    EXPECT_EQ(other->accessibleDescription(), "说明");

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(iface, nullptr);
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->object(), label);
}

// Screen readers read a spin edit's value and range by Qt's own property
// names.
TEST(Accessibility, SpinEditValueIsReadable)
{
    QWidget w;
    auto *spin = new SpinEdit(&w);
    spin->setMaxValue(2099);
    spin->setValue(2026);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(spin);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->valueInterface(), nullptr);
    EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 2026);
    EXPECT_EQ(iface->valueInterface()->maximumValue().toInt(), 2099);
    iface->valueInterface()->setCurrentValue(1990);
    EXPECT_EQ(spin->value(), 1990);
}

// The calendar of a date edit and the list of a tree edit are announced with
// their field's name, and the buttons that open them have names of their own.
TEST(Accessibility, PopupsCarryTheirFieldsName)
{
    fktest::ActiveWindow w;
    auto *date = new fk::DBDateEdit(&w);
    auto *tree = new fk::TreeViewEdit(&w);
    tree->addTopLevel(QStringLiteral("国有企业"));
    fk::pairLabel(new QLabel(QStringLiteral("企业成立时间"), &w), date);
    fk::pairLabel(new QLabel(QStringLiteral("登记注册类型"), &w), tree);
    w.showActive();
    date->showCalendar();
    EXPECT_EQ(date->calendar()->accessibleName(), "企业成立时间");
    date->hideCalendar();
    tree->dropDown();
    EXPECT_EQ(tree->tree()->accessibleName(), "登记注册类型");
    tree->closeUp(false);
    EXPECT_EQ(date->findChild<QAction *>("calendarButton")->text(), "日历");
    EXPECT_EQ(tree->findChild<QAction *>("dropDownButton")->text(), "展开列表");
}

// A sample form with the kit's controls and Chinese labels, rendered
// offscreen to a picture (shots/sample_form.png in the build folder) for a
// person to look at; the test checks that every label's text fits and that
// the window font has glyphs for it.
#include "BoundFixture.h"

#include "formkit/Accessibility.h"
#include "formkit/DBCheckBox.h"
#include "formkit/DBComboBox.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/DBGrid.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/Fonts.h"
#include "formkit/ImageToolBar.h"
#include "formkit/ImageView.h"
#include "formkit/Look.h"
#include "formkit/SpinEdit.h"
#include "formkit/TreeViewEdit.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using fktest::BoundFixture;

// The initializer makes the call during static initialization, before the test body runs.
static auto *const kFailingDefaults = fk::testing::registerFailingDefaults();

// One inserted row feeds data-aware controls through the fixture's data source, and a second query
// supplies the province list. The form is laid out and shown first, the queries are opened
// afterwards, and only then are texts and sizes measured. A failed EXPECT on a label does not stop
// the test, so the picture is still written for inspection.
TEST(SampleForm, RendersChineseLabelsUnclipped)
{
    fk::installFontSubstitutions();
    // REMARK is joined with CR LF to give the memo two lines; PROVINCENUM holds a code, not a
    // name, so the lookup combo has something to translate.
    BoundFixture f({"insert into TCORP (ID, CORPNAME, ADDR, REMARK, BIRTHDAY, MONEY, PROVINCENUM,"
                    " YEARLYCHECK, FLAG) values (1, '华信物业', '北京市海淀区中关村大街1号',"
                    " '物业管理' || ascii_char(13) || ascii_char(10) || '房屋租赁', date '1998-05-18',"
                    " 500, '110000', '合格', 1)"});
    auto dict = f.dictionary("select * from TBPROVINCEDIC");
    fbd::DataSource dictSource;
    dictSource.setDataSet(dict.get());

    QWidget &w = f.w;
    w.setFont(fk::designFont(QStringLiteral("宋体"), 12));
    fk::applyButtonFace(&w);
    w.setWindowTitle(QStringLiteral("物业管理企业基本信息"));
    auto *outer = new QVBoxLayout(&w);
    auto *box = new QGroupBox(QStringLiteral("基本信息"), &w);
    outer->addWidget(box);
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(fk::dp(4, &w));
    QList<QLabel *> labels;
    QLabel *firstStar = nullptr;
    int row = 0, col = 0;
    // Each field takes three grid columns: star, label, control. Three fields fill a row, then col
    // wraps to 0. The fifth call, for example, has row 1 and col 1, so it lands in grid columns 3,
    // 4 and 5. The call order therefore decides the position on the form.
    auto place = [&](const QString &text, bool required, QWidget *control) {
        auto *label = new QLabel(text, box);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        labels << label;
        // Optional fields get an empty star label, so their cells are filled in the same way.
        auto *star = new QLabel(required ? QStringLiteral("*") : QString(), box);
        QPalette red = star->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        star->setPalette(red);
        // Only the first required field's star is kept, for the colour check at the end.
        if (required && !firstStar)
            firstStar = star;
        grid->addWidget(star, row, col * 3);
        grid->addWidget(label, row, col * 3 + 1);
        grid->addWidget(control, row, col * 3 + 2);
        fk::pairLabel(label, control);
        if (++col == 3) {
            col = 0;
            ++row;
        }
    };
    auto *name = new fk::DBEdit(box);
    name->setDataSource(&f.ds);
    name->setDataField("CORPNAME");
    place(QStringLiteral("企业名称"), true, name);
    auto *code = new fk::DBEdit(box);
    code->setReadOnly(true);
    place(QStringLiteral("法人代码"), false, code);
    auto *province = new fk::DBLookupCombo(box);
    province->setDataSource(&f.ds);
    province->setDataField("PROVINCENUM");
    province->setListSource(&dictSource);
    province->setKeyField("PROVINCENUM");
    province->setDisplayField("PROVINCENAME");
    // The line break makes this label two lines high, which gives the height check a real case;
    // the accessible name is expected without the break.
    place(QStringLiteral("所在省(自治\n区、直辖市)"), true, province);
    auto *birthday = new fk::DBDateEdit(box);
    birthday->setDataSource(&f.ds);
    birthday->setDataField("BIRTHDAY");
    place(QStringLiteral("企业成立时间"), false, birthday);
    auto *tree = new fk::TreeViewEdit(box);
    tree->addTopLevel(QStringLiteral("内资企业"));
    // This text differs from the one node added to the tree.
    tree->setText(QStringLiteral("股份有限公司"));
    place(QStringLiteral("登记注册类型"), true, tree);
    // No data source is set, so this date field stays outside the row's data.
    auto *empty = new fk::DBDateEdit(box);
    place(QStringLiteral("营业执照到期日"), false, empty);
    auto *money = new fk::DBEdit(box);
    money->setDataSource(&f.ds);
    money->setDataField("MONEY");
    place(QStringLiteral("注册资本(万元)"), true, money);
    auto *check = new fk::DBComboBox(box);
    check->setItems({QStringLiteral("合格"), QStringLiteral("不合格")});
    check->setDataSource(&f.ds);
    check->setDataField("YEARLYCHECK");
    place(QStringLiteral("资质年检情况"), false, check);
    auto *year = new fk::SpinEdit(box);
    year->setMaxValue(2099);
    // The maximum is set first so that 2024 lies within the range.
    year->setValue(2024);
    place(QStringLiteral("年份"), false, year);
    auto *memo = new fk::DBMemo(box);
    memo->setDataSource(&f.ds);
    memo->setDataField("REMARK");
    memo->setFixedHeight(fk::dp(60, &w));
    place(QStringLiteral("主营范围"), false, memo);
    auto *flag = new fk::DBCheckBox(QStringLiteral("建立专项维修基金"), box);
    flag->setDataSource(&f.ds);
    flag->setDataField("FLAG");
    place(QStringLiteral("维修基金"), false, flag);

    auto *fundGrid = new fk::DBGrid(&w);
    fundGrid->addColumn("colName", QStringLiteral("企业名称"), "CORPNAME", 100);
    fundGrid->addColumn("colMoney", QStringLiteral("注册资本（万元）"), "MONEY", 130);
    fundGrid->addCheckColumn("colFlag", QStringLiteral("是否建立维修基金代管制度"), "FLAG", 180);
    fundGrid->setDataSource(&f.ds);
    fundGrid->setFixedHeight(fk::dp(80, &w));
    outer->addWidget(fundGrid);
    auto *view = new fk::ImageView(&w);
    view->setFixedHeight(fk::dp(90, &w));
    QImage pic(300, 200, QImage::Format_RGB32);
    pic.fill(QColor(200, 220, 240));
    view->setPicture(pic);
    auto *bar = new fk::ImageToolBar(&w);
    bar->setView(view);
    outer->addWidget(view);
    outer->addWidget(bar);

    w.resize(fk::dp(900, &w), fk::dp(460, &w));
    f.w.showActive();
    // The list query opens before the main one, so the province names are available when the row
    // arrives.
    FBD_CHECK(dict->open());
    FBD_CHECK(f.q.open());
    // Pending layout and paint events must be handled before widths and heights are read.
    QApplication::processEvents();

    // The row stores 110000; the combo has to show the matching PROVINCENAME.
    EXPECT_EQ(province->text(), QStringLiteral("北京市"));
    EXPECT_EQ(province->accessibleName(), QStringLiteral("所在省(自治区、直辖市)"));
    const QFontMetrics fm(w.font());
    for (QLabel *l : labels) {
        SCOPED_TRACE(l->text().toStdString());
        EXPECT_GE(l->width(), l->sizeHint().width());
        EXPECT_GE(l->height(), l->sizeHint().height());
        // The line break is skipped because it is no printable character and needs no glyph.
        for (QChar c : l->text())
            if (c != '\n')
                EXPECT_TRUE(fm.inFont(c)) << QString(c).toStdString();
    }
    EXPECT_GE(name->width(), fm.horizontalAdvance(name->text()));
    // The required-field star stays red on the button-face background.
    ASSERT_NE(firstStar, nullptr);
    const QImage star = firstStar->grab().toImage();
    int redPixels = 0;
    // Grey and white pixels have equal red and green and do not count; pure red, 255 against 0,
    // passes the margin of 60.
    for (int y = 0; y < star.height(); ++y)
        for (int x = 0; x < star.width(); ++x)
            if (star.pixelColor(x, y).red() > star.pixelColor(x, y).green() + 60)
                ++redPixels;
    EXPECT_GT(redPixels, 0);

    QDir().mkpath(QStringLiteral(SHOTS_DIR));
    const QString file = QStringLiteral(SHOTS_DIR) + "/sample_form.png";
    const QPixmap shot = w.grab();
    ASSERT_TRUE(shot.save(file, "PNG"));
    // A pixmap's size is in device pixels, a widget's in logical ones: at ratio 2, 900 by 460
    // becomes 1800 by 920.
    EXPECT_EQ(shot.size(), w.size() * shot.devicePixelRatio());
}

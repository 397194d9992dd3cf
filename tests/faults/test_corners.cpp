// Several users on one record, at the corners: the editor (A) on the
// private server while other clients (B, C) write at the moments in
// between, read back with isql-fb through the server. One record always,
// the location as one unit, pictures and funds under the same merge, the
// screen after "No", memos nobody touched, and no row lock while the user
// thinks.
#include "ServerFixture.h"

#include "fbdata/Trace.h"
#include "formkit/DBEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/SpinEdit.h"
#include "formkit/TreeViewEdit.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>

using faults::expectKept;

namespace {

QByteArray jpegOf(QColor color)
{
    QImage img(16, 12, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

// Answers the questions in turn, running `during` (another user's work)
// while each question is on screen; notices get OK. Records every text.
class Answers
{
public:
    explicit Answers(std::vector<int> answers, std::function<void(int)> during = {})
        : m_answers(std::move(answers)), m_during(std::move(during))
    {
        m_previous = fk::setMessageDlgHandler([this](const fk::MessageRequest &r) {
            texts << r.text;
            if (r.type != fk::mtConfirmation)
                return int(fk::mrOk);
            const int n = m_asked++;
            if (m_during)
                m_during(n);
            if (n >= int(m_answers.size())) {
                ADD_FAILURE() << "unexpected question: " << r.text.toStdString();
                return int(fk::mrNo);
            }
            return m_answers[size_t(n)];
        });
    }
    ~Answers() { fk::setMessageDlgHandler(std::move(m_previous)); }
    Answers(const Answers &) = delete;
    Answers &operator=(const Answers &) = delete;
    int asked() const { return m_asked; }
    QStringList texts;

private:
    std::vector<int> m_answers;
    std::function<void(int)> m_during;
    int m_asked = 0;
    fk::MessageDlgHandler m_previous;
};

QString joined(const QStringList &l)
{
    return l.join(QStringLiteral("\n----\n"));
}

class Corners : public faults::ServerFixture
{
protected:
    void open(demodb::Seed seed, const QStringList &sql = {})
    {
        makeDatabase(seed, sql);
        launchOn(server.name(db->path()));
        activate();
    }
    template <typename T = QWidget>
    T *w(const char *name) const
    {
        return find<T>(QString::fromLatin1(name));
    }
    fk::DBLookupCombo *combo(const char *name) const { return w<fk::DBLookupCombo>(name); }
    fk::TreeViewEdit *tree() const { return w<fk::TreeViewEdit>("TrViwRegist_Type_Desc"); }
    void choose(const char *name, const QString &text)
    {
        fk::DBLookupCombo *c = combo(name);
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << "no entry " << text.toStdString() << " in " << name;
        c->choose(i);
        QApplication::processEvents();
    }
    void chooseType(const QString &text)
    {
        fk::TreeNode *node = nullptr;
        tree()->forEachNode([&](fk::TreeNode *n) {
            if (!node && n->text() == text)
                node = n;
        });
        ASSERT_NE(node, nullptr) << text.toStdString();
        tree()->dropDown();
        tree()->setSelectedNode(node);
        tree()->closeUp(true);
    }
    void retype(const char *name, const QString &text)
    {
        auto *e = w<QLineEdit>(name);
        e->setFocus();
        e->selectAll();
        faults::enterText(e, text);
        QApplication::processEvents();
    }
    QStringList items(const char *name) const
    {
        QStringList out;
        fk::DBLookupCombo *c = combo(name);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        out.sort();
        return out;
    }
    QStringList isqlRows(const QString &sql) { return testsupport::markedRows(testsupport::isqlOutput(m_name, sql)); }
    QStringList storedRecords()
    {
        return isqlRows(QStringLiteral("select '<' || coalesce(CORPNAME, '') || '|' || coalesce(TEL, '') || '|' || "
                                       "coalesce(PROVINCENUM, '') || '/' || coalesce(CITYNUM, '') || '/' || "
                                       "coalesce(REGIONNUM, '') || '>' from tbwycorpbasicinfo"));
    }
    void other(const QString &sql)
    {
        OtherClient c(m_name);
        c.exec(sql);
        c.t.commit();
    }
};

// A new record, and another user's record stored meanwhile: the save
// merges against the stored row (one question, with the location by
// names), and the table holds one record whatever the answer.
TEST_F(Corners, ANewRecordMeetsOneInsertedMeanwhile)
{
    struct Case
    {
        const char *what;
        int answer;
        const char *stored;        // after A's save
        bool keepsEditing;
        const char *afterNextSave; // "" = not tried
    };
    const Case cases[] = {
        {"yes keeps A's entries, B's telephone", fk::mrYes, "A的企业|020-B|440000/440100/440106", false, ""},
        {"no keeps B's record; the next save asks nothing", fk::mrNo, "B的企业|020-B|110000/110100/110101", true,
         "B的企业|020-B|110000/110100/110101"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        faults::FaultScope fault;
        ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo, {QStringLiteral("delete from tbwycorpbasicinfo"),
                                                          QStringLiteral("delete from tbsysinfo")}));
        retype("DBEdit1", QStringLiteral("A的企业"));
        ASSERT_EQ(record()->state(), fbd::DataSetState::Insert);
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo1", QStringLiteral("广东省")));
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo2", QStringLiteral("广州市")));
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo4", QStringLiteral("天河区")));
        ASSERT_NO_FATAL_FAILURE(chooseType(QStringLiteral("国有企业")));
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo3", QStringLiteral("一级")));
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo7", QStringLiteral("私营")));
        retype("DBEdit11", QStringLiteral("300"));
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo5", QStringLiteral("人民币")));
        other(QStringLiteral("insert into tbwycorpbasicinfo (CORPNAME, TEL, PROVINCENUM, CITYNUM, REGIONNUM, "
                             "REGISTERTYPENUM, CORPLEVEL, CORPTYPENUM, REGISTERMONEY, PRINCIPALUNITNUM) values "
                             "('B的企业', '020-B', '110000', '110100', '110101', '120', '1', '01', 100, '01')"));
        {
            Answers answers({c.answer});
            fk::testing::CapturedErrors errors;
            clickSave();
            EXPECT_EQ(errors.messages(), std::vector<QString>());
            ASSERT_EQ(answers.asked(), 1) << joined(answers.texts).toStdString();
            const QString q = answers.texts.value(0);
            EXPECT_TRUE(q.contains(QStringLiteral("企业名称：其他用户保存的是“B的企业”，您输入的是“A的企业”"))) << q.toStdString();
            EXPECT_TRUE(q.contains(QStringLiteral("所在地：其他用户保存的是“北京市 市辖区 东城区”，您输入的是“广东省 广州市 天河区”")))
                << q.toStdString();
            EXPECT_TRUE(q.contains(QStringLiteral("：其他用户保存的是“集体企业”，您输入的是“国有企业”"))) << q.toStdString();
            expectKept(recordEditing(), c.keepsEditing, "the record's state after the save");
        }
        expectKept(storedRecords(), QStringList{QString::fromUtf8(c.stored)}, "one record after A's save");
        if (*c.afterNextSave) {
            ASSERT_NO_FATAL_FAILURE(launchOn(m_name));
            Answers none({});
            retype("DBEdit1", QStringLiteral("B的企业"));
            clickSave();
            EXPECT_EQ(none.asked(), 0) << joined(none.texts).toStdString();
            expectKept(storedRecords(), QStringList{QString::fromUtf8(c.afterNextSave)}, "one record after the next save");
        }
        destroyEditor();
    }
}

// The stored record is removed by B, A's entries become a new record, and
// C inserts a record before A saves again: A's second save merges against
// C's record; one record is stored.
TEST_F(Corners, RemovedThenInsertedByAThirdUserGivesOneRecord)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    other(QStringLiteral("delete from tbwycorpbasicinfo"));
    {
        Answers told({});
        clickSave();
        ASSERT_TRUE(told.texts.value(0).startsWith(QStringLiteral("企业基本信息已被其他用户删除"))) << joined(told.texts).toStdString();
        ASSERT_EQ(record()->state(), fbd::DataSetState::Insert);
    }
    other(QStringLiteral("insert into tbwycorpbasicinfo (CORPNAME, TEL, PROVINCENUM, CITYNUM, REGIONNUM) "
                         "values ('C的名称', '020-C', '440000', '440100', '440106')"));
    {
        Answers answers({fk::mrYes});
        clickSave();
        ASSERT_EQ(answers.asked(), 1) << joined(answers.texts).toStdString();
        EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("企业名称：其他用户保存的是“C的名称”，您输入的是“A的名称”")))
            << answers.texts[0].toStdString();
        EXPECT_FALSE(recordEditing());
    }
    // C's telephone differs from what A read before the removal: both
    // changed it, and "Yes" kept A's.
    const QStringList rows = storedRecords();
    ASSERT_EQ(rows.size(), 1) << joined(rows).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("A的名称|"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|440000/440100/440106"))) << rows[0].toStdString();
}

// Province, city and region merge as one unit: a question shows the whole
// location by its names and its answer applies to all three.
TEST_F(Corners, TheLocationIsOneUnit)
{
    struct Case
    {
        const char *what;
        const char *city, *region; // A's choice under 广东省 ("" = the city stays)
        const char *otherSet;      // B's change
        int answer;                // 0 = no question
        const char *line;
        const char *stored;
    };
    const Case cases[] = {
        {"another province, yes", "深圳市", "福田区", "PROVINCENUM='110000', CITYNUM='110100', REGIONNUM='110101'",
         fk::mrYes, "所在地：其他用户保存的是“北京市 市辖区 东城区”，您输入的是“广东省 深圳市 福田区”",
         "440000/440300/440304"},
        {"another province, no", "深圳市", "福田区", "PROVINCENUM='110000', CITYNUM='110100', REGIONNUM='110101'",
         fk::mrNo, "所在地：其他用户保存的是“北京市 市辖区 东城区”，您输入的是“广东省 深圳市 福田区”",
         "110000/110100/110101"},
        {"only the region against another city", "", "越秀区", "CITYNUM='440300', REGIONNUM='440304'", fk::mrYes,
         "所在地：其他用户保存的是“广东省 深圳市 福田区”，您输入的是“广东省 广州市 越秀区”", "440000/440100/440104"},
        {"only the region against another city, no", "", "越秀区", "CITYNUM='440300', REGIONNUM='440304'", fk::mrNo,
         "所在地：其他用户保存的是“广东省 深圳市 福田区”，您输入的是“广东省 广州市 越秀区”", "440000/440300/440304"},
        {"the location against another field", "深圳市", "福田区", "TEL='020-B'", 0, "", "440000/440300/440304"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        faults::FaultScope fault;
        ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
        if (*c.city)
            ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo2", QString::fromUtf8(c.city)));
        ASSERT_NO_FATAL_FAILURE(choose("RxDBLookupCombo4", QString::fromUtf8(c.region)));
        other(QStringLiteral("update tbwycorpbasicinfo set ") + QString::fromUtf8(c.otherSet));
        {
            Answers answers(c.answer ? std::vector<int>{c.answer} : std::vector<int>{});
            clickSave();
            ASSERT_EQ(answers.asked(), c.answer ? 1 : 0) << joined(answers.texts).toStdString();
            if (c.answer) {
                const QStringList lines = answers.texts[0].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                // The location's line, and no line of its own for the city
                // or the region.
                EXPECT_TRUE(lines.contains(QString::fromUtf8(c.line))) << answers.texts[0].toStdString();
                EXPECT_EQ(lines.size(), 3) << answers.texts[0].toStdString();
            }
        }
        const QStringList rows = storedRecords();
        ASSERT_EQ(rows.size(), 1);
        expectKept(rows[0].section(QLatin1Char('|'), 2), QString::fromUtf8(c.stored), "the stored location");
        destroyEditor();
    }
}

// After "No" the screen shows the record as merged: the tree the other
// user's type, the three lookups the merged location with their lists
// narrowed for it, the staff names, the name; the next save succeeds
// without touching anything.
TEST_F(Corners, AfterNoTheScreenShowsTheMergedRecord)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    other(QStringLiteral("update tbwycorpbasicinfo set CORPNAME='B的名称', REGISTERTYPENUM='120', "
                         "PROVINCENUM='110000', CITYNUM='110100', REGIONNUM='110101', TEL='010-B'"));
    {
        Answers answers({fk::mrNo});
        clickSave();
        ASSERT_EQ(answers.asked(), 1);
        EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("企业名称：其他用户保存的是“B的名称”，您输入的是“A的名称”")))
            << answers.texts[0].toStdString();
        // Only the name was changed by both.
        EXPECT_EQ(answers.texts[0].split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << answers.texts[0].toStdString();
    }
    EXPECT_TRUE(recordEditing());
    EXPECT_EQ(nameEdit()->text(), QStringLiteral("B的名称"));
    EXPECT_EQ(tree()->text(), QStringLiteral("集体企业"));
    EXPECT_EQ(combo("RxDBLookupCombo1")->text(), QStringLiteral("北京市"));
    EXPECT_EQ(combo("RxDBLookupCombo2")->text(), QStringLiteral("市辖区"));
    EXPECT_EQ(combo("RxDBLookupCombo4")->text(), QStringLiteral("东城区"));
    EXPECT_EQ(items("RxDBLookupCombo2"), (QStringList{QStringLiteral("其他"), QStringLiteral("市辖区")}));
    EXPECT_TRUE(items("RxDBLookupCombo4").contains(QStringLiteral("东城区")));
    EXPECT_FALSE(items("RxDBLookupCombo4").contains(QStringLiteral("天河区")));
    fk::DBEdit *tel = nullptr;
    for (fk::DBEdit *e : editor->findChildren<fk::DBEdit *>())
        if (e->dataField().compare(QLatin1String("TEL"), Qt::CaseInsensitive) == 0)
            tel = e;
    ASSERT_NE(tel, nullptr);
    EXPECT_EQ(tel->text(), QStringLiteral("010-B"));
    EXPECT_EQ(fieldText(QStringLiteral("TEL")), QStringLiteral("010-B"));
    {
        Answers none({});
        clickSave();
        EXPECT_EQ(none.texts, QStringList());
        EXPECT_FALSE(recordEditing());
    }
    expectKept(storedRecords(), QStringList{QStringLiteral("B的名称|010-B|110000/110100/110101")},
               "the record after the next save");
    expectKept(isqlRows(QStringLiteral("select '<' || REGISTERTYPENUM || '>' from tbwycorpbasicinfo")),
               QStringList{QStringLiteral("120")}, "the registration type");
}

// Cancel after "No" shows the record as it is stored now, not as it was
// first read: the other user's values, the location's lists with them.
TEST_F(Corners, CancelAfterNoShowsTheStoredRecord)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    retype("DBEdit11", QStringLiteral("999"));
    other(QStringLiteral("update tbwycorpbasicinfo set CORPNAME='B的名称', PROVINCENUM='110000', CITYNUM='110100', "
                         "REGIONNUM='110101'"));
    {
        Answers answers({fk::mrNo});
        clickSave();
        ASSERT_EQ(answers.asked(), 1);
    }
    ASSERT_TRUE(recordEditing());
    EXPECT_EQ(fieldText(QStringLiteral("REGISTERMONEY")), QStringLiteral("999.00")) << "the user's own entry stays";
    {
        Answers yes({fk::mrYes});
        w<QToolButton>("btnCancel")->click();
        QApplication::processEvents();
    }
    EXPECT_FALSE(recordEditing());
    EXPECT_EQ(nameEdit()->text(), QStringLiteral("B的名称"));
    EXPECT_EQ(fieldText(QStringLiteral("REGISTERMONEY")), QStringLiteral("500.00"));
    EXPECT_EQ(combo("RxDBLookupCombo1")->text(), QStringLiteral("北京市"));
    EXPECT_EQ(combo("RxDBLookupCombo2")->text(), QStringLiteral("市辖区"));
    EXPECT_EQ(combo("RxDBLookupCombo4")->text(), QStringLiteral("东城区"));
    EXPECT_EQ(items("RxDBLookupCombo2"), (QStringList{QStringLiteral("其他"), QStringLiteral("市辖区")}));
    expectKept(storedRecords(), QStringList{QStringLiteral("B的名称|020-38801000|110000/110100/110101")},
               "nothing written by the cancel");
}

// A merge that took another user's province and type without a question
// shows them too.
TEST_F(Corners, AMergeWithoutAQuestionShowsTheOtherUsersValues)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    other(QStringLiteral("update tbwycorpbasicinfo set REGISTERTYPENUM='120', PROVINCENUM='110000', "
                         "CITYNUM='110100', REGIONNUM='110101'"));
    Answers none({});
    clickSave();
    EXPECT_EQ(none.texts, QStringList());
    EXPECT_FALSE(recordEditing());
    EXPECT_EQ(tree()->text(), QStringLiteral("集体企业"));
    EXPECT_EQ(combo("RxDBLookupCombo2")->text(), QStringLiteral("市辖区"));
    EXPECT_EQ(combo("RxDBLookupCombo4")->text(), QStringLiteral("东城区"));
    EXPECT_TRUE(items("RxDBLookupCombo4").contains(QStringLiteral("东城区")));
    expectKept(storedRecords(), QStringList{QStringLiteral("A的名称|020-38801000|110000/110100/110101")},
               "the merged record");
}

// A picture both users changed is part of the question; "No" keeps the
// other user's picture, and the slot shows it.
TEST_F(Corners, APictureBothChangedIsAsked)
{
    struct Case
    {
        const char *what;
        bool otherRemoves; // else B stores another picture
        int answer;
        bool slotEmptyAfter;
        const char *line;
    };
    const Case cases[] = {
        {"removed against replaced, no", false, fk::mrNo, false, "图片一：其他用户更换了图片"},
        {"removed against replaced, yes", false, fk::mrYes, true, "图片一：其他用户更换了图片"},
    };
    const QByteArray first = jpegOf(QColor(30, 120, 200));
    const QByteArray theirs = jpegOf(QColor(200, 30, 30));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        faults::FaultScope fault;
        makeDatabase(demodb::Seed::Demo);
        storePicture(1, first);
        ASSERT_NO_FATAL_FAILURE(launchOn(server.name(db->path())));
        activate();
        {
            Answers confirm({fk::mrOk});
            QTest::keyClick(w<QWidget>("PMultiImage1"), Qt::Key_Delete);
        }
        ASSERT_TRUE(recordEditing());
        {
            OtherClient b(m_name);
            fbd::Query q;
            q.setDatabase(&b.c);
            q.setTransaction(&b.t);
            q.setSql(QStringLiteral("update tbwypicture set CORPPIC=:P where CORPPICNUM=1"));
            q.paramByName(QStringLiteral("P")).setBytes(theirs);
            q.execSql();
            b.t.commit();
        }
        {
            Answers answers({c.answer});
            clickSave();
            ASSERT_EQ(answers.asked(), 1) << joined(answers.texts).toStdString();
            EXPECT_TRUE(answers.texts[0].split(QLatin1Char('\n')).contains(QString::fromUtf8(c.line)))
                << answers.texts[0].toStdString();
        }
        if (c.answer == fk::mrNo) {
            // The slot shows B's picture; the next save writes nothing of it.
            EXPECT_TRUE(w<QWidget>("ILMultiImageToolBar1")->isEnabled());
            Answers none({});
            clickSave();
            EXPECT_EQ(none.texts, QStringList());
        }
        EXPECT_FALSE(recordEditing());
        const QStringList slot = isqlRows(QStringLiteral("select '<' || coalesce(octet_length(CORPPIC), 0) || '>' "
                                                         "from tbwypicture where CORPPICNUM = 1"));
        expectKept(slot, QStringList{c.slotEmptyAfter ? QStringLiteral("0") : QString::number(theirs.size())},
                   "slot 1 after the save");
        destroyEditor();
    }
}

// A memo the user never touched goes back exactly as stored, trailing
// line breaks included, also when another user stored it meanwhile.
TEST_F(Corners, AnotherUsersMemoKeepsItsLineBreaks)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    other(QStringLiteral("update tbwycorpbasicinfo set REMARK = 'B的备注' || ascii_char(13) || ascii_char(10)"));
    Answers none({});
    clickSave();
    EXPECT_EQ(none.texts, QStringList());
    expectKept(isqlRows(QStringLiteral("select '<' || CORPNAME || '|' || replace(replace(REMARK, ascii_char(13), '\\r'), "
                                       "ascii_char(10), '\\n') || '>' from tbwycorpbasicinfo")),
               QStringList{QStringLiteral("A的名称|B的备注\\r\\n")}, "B's memo");
}

// While the question is open the row is not locked: another user saves
// meanwhile without waiting or failing. After "Yes" the row is read
// again; only what changed again is asked again, and nothing the other
// users stored meanwhile is lost.
TEST_F(Corners, NoLockWhileTheUserThinks)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    other(QStringLiteral("update tbwycorpbasicinfo set CORPNAME='B的名称'"));
    QStringList othersTold;
    Answers answers({fk::mrYes, fk::mrYes}, [&](int n) {
        try {
            if (n == 0) {
                // C changes another field and the name again.
                other(QStringLiteral("update tbwycorpbasicinfo set TEL='020-C', CORPNAME='C的名称'"));
            }
        } catch (const std::exception &e) {
            othersTold << QString::fromUtf8(e.what());
        }
    });
    clickSave();
    EXPECT_EQ(othersTold, QStringList()) << "the other user's save waited on the row or failed";
    ASSERT_EQ(answers.asked(), 2) << joined(answers.texts).toStdString();
    EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("其他用户保存的是“B的名称”"))) << answers.texts[0].toStdString();
    // Asked again about the name only: the telephone only C changed.
    EXPECT_TRUE(answers.texts[1].contains(QStringLiteral("企业名称：其他用户保存的是“C的名称”，您输入的是“A的名称”")))
        << answers.texts[1].toStdString();
    EXPECT_EQ(answers.texts[1].split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << answers.texts[1].toStdString();
    EXPECT_FALSE(recordEditing());
    expectKept(storedRecords(), QStringList{QStringLiteral("A的名称|020-C|440000/440100/440106")},
               "A's name with C's telephone");
}

// The fund dialog's question under the same rule: while it is open a third
// user changes the same year's amounts; "Yes" reads the row again and asks
// again, so that the third user's change is not overwritten unasked.
TEST_F(Corners, TheFundQuestionSeesAThirdUsersChange)
{
    faults::FaultScope fault;
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    QString year; // the dialog's, read when it shows
    find<QTabWidget>(QStringLiteral("PC_CorpInfo"))->setCurrentIndex(1);
    QApplication::processEvents();
    bool ran = false;
    Answers answers({fk::mrYes, fk::mrYes}, [&](int n) {
        if (n == 0)
            other(QStringLiteral("update TBConsignFundInfo set CONSIGNFUND = 333, CONSIGNFUNDBALANCE = 3 where YEARNUM = ") + year);
    });
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg) {
            ADD_FAILURE() << "no fund dialog";
            return;
        }
        ran = true;
        year = QString::number(dlg->findChild<fk::SpinEdit *>(QStringLiteral("RxSpinEdit1"))->value());
        auto *fund = dlg->findChild<fk::DBEdit *>(QStringLiteral("DBEdtConsignFund"));
        fund->setFocus();
        fund->selectAll();
        QTest::keyClicks(fund, QStringLiteral("111"));
        other(QStringLiteral("update TBConsignFundInfo set CONSIGNFUND = 222 where YEARNUM = ") + year);
        dlg->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        }
    });
    // The grid's current row is the first year.
    find<QPushButton>(QStringLiteral("btnConsignFundEdit"))->click();
    QApplication::processEvents();
    ASSERT_TRUE(ran);
    ASSERT_EQ(answers.asked(), 2) << joined(answers.texts).toStdString();
    EXPECT_TRUE(answers.texts[0].contains(QStringLiteral("代管资金总额（万元）：其他用户保存的是“222.00”，您输入的是“111.00”")))
        << answers.texts[0].toStdString();
    EXPECT_TRUE(answers.texts[1].contains(QStringLiteral("代管资金总额（万元）：其他用户保存的是“333.00”")))
        << answers.texts[1].toStdString();
    expectKept(isqlRows(QStringLiteral("select '<' || CONSIGNFUND || '|' || CONSIGNFUNDBALANCE || '>' from "
                                       "TBConsignFundInfo where YEARNUM = ") + year),
               QStringList{QStringLiteral("111.00|3.00")}, "the dialog's amount with the third user's balance");
}

// A table that holds two records: the editor says so when it opens, refuses
// every save with the entries kept, and deletes nothing.
TEST_F(Corners, TwoRecordsAtOpenAreToldAndSavingIsRefused)
{
    faults::FaultScope fault;
    QStringList told;
    {
        Answers atOpen({});
        ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo, {QStringLiteral(
            "insert into tbwycorpbasicinfo (CORPNAME, FULLCORPCODE) values ('第二家企业', '4401060002P')")}));
        told = atOpen.texts;
    }
    ASSERT_EQ(told.size(), 1) << joined(told).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("企业基本信息表中有2条记录，而企业基本信息只能有一条。"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("orvais-dbcheck"))) << told[0].toStdString();
    retype("DBEdit1", QStringLiteral("A的名称"));
    {
        Answers refused({});
        clickSave();
        ASSERT_EQ(refused.texts.size(), 1) << joined(refused.texts).toStdString();
        EXPECT_TRUE(refused.texts[0].startsWith(QStringLiteral("企业基本信息表中有2条记录"))) << refused.texts[0].toStdString();
    }
    EXPECT_TRUE(recordEditing());
    EXPECT_EQ(nameEdit()->text(), QStringLiteral("A的名称"));
    EXPECT_EQ(isqlRows(QStringLiteral("select '<' || count(*) || '>' from tbwycorpbasicinfo")), QStringList{"2"});
    EXPECT_FALSE(storedRecords().join(QLatin1Char(',')).contains(QStringLiteral("A的名称")));
    // Once one is left, the same entries are saved.
    other(QStringLiteral("delete from tbwycorpbasicinfo where CORPNAME = '第二家企业'"));
    {
        Answers none({});
        clickSave();
        EXPECT_EQ(none.texts, QStringList());
    }
    EXPECT_FALSE(recordEditing());
    const QStringList rows = storedRecords();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("A的名称|")));
}

// A save that changed no picture runs no picture statement at all.
TEST_F(Corners, ASaveWithoutAPictureChangeTouchesNoPicture)
{
    ASSERT_NO_FATAL_FAILURE(open(demodb::Seed::Demo));
    retype("DBEdit1", QStringLiteral("A的名称"));
    QStringList statements;
    auto previous = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
        if (e.kind != fbd::TraceEvent::Closed)
            statements << e.sql;
    });
    Answers none({});
    clickSave();
    fbd::setTraceHandler(std::move(previous));
    EXPECT_FALSE(recordEditing());
    ASSERT_TRUE(statements.filter(QStringLiteral("update tbwycorpbasicinfo"), Qt::CaseInsensitive).size() == 1)
        << joined(statements).toStdString();
    EXPECT_EQ(statements.filter(QStringLiteral("tbwypicture"), Qt::CaseInsensitive), QStringList())
        << joined(statements).toStdString();
}

} // namespace

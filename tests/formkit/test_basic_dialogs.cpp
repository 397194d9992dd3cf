// Qt's own texts in the user's language (Simplified Chinese when the locale
// names none), and the picture file dialog: its entries, which file names
// each entry shows, its texts in Chinese. The dialogs and the context menu
// are rendered to build/shots.
#include "FormkitTestUtil.h"

#include "formkit/FileDialog.h"
#include "formkit/Translations.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives the path for a picture and creates the folder first, because saving an image does not
// create missing folders. SHOTS_DIR has to be defined by the build as a string literal.
QString shot(const QString &name)
{
    QDir().mkpath(QStringLiteral(SHOTS_DIR));
    return QStringLiteral(SHOTS_DIR) + QLatin1Char('/') + name;
}

// Builds the path of Qt's own catalogue, for example qtbase_zh_CN.qm in Qt's translations folder.
// It does not look whether the file exists; callers test that themselves.
QString catalogue(const QString &language)
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        .filePath(QStringLiteral("qtbase_%1.qm").arg(language));
}

// Qt's translations installed for a test, removed after it.
class ChineseQtTexts : public ::testing::Test
{
protected:
    // The order counts. Leftovers are removed before installing, because ensureQtTranslations()
    // returns true just when it installs something itself. When this method skips or fails,
    // GoogleTest leaves out the test body but still runs TearDown().
    void SetUp() override
    {
        // Without the catalogue there is nothing to install, which says nothing about the code, so
        // the test is skipped and does not fail.
        if (!QFileInfo::exists(catalogue(QStringLiteral("zh_CN"))))
            GTEST_SKIP() << "qt6-translations-l10n is not installed";
        // Translators belong to the whole application, so one installed by an earlier test in the
        // same program would still be active here.
        fk::removeQtTranslations();
        ASSERT_FALSE(fk::qtTextsTranslated()) << "a translator of another test is left";
        // The test program runs with LANG=C or C.UTF-8, a locale that names
        // no language: Simplified Chinese.
        if (fk::qtBaseCatalogue(QLocale::system().uiLanguages()) != catalogue(QStringLiteral("zh_CN")))
            GTEST_SKIP() << "the test locale names a language";
        // True means that this very call installed the translator.
        ASSERT_TRUE(fk::ensureQtTranslations());
        ASSERT_TRUE(fk::qtTextsTranslated());
    }
    // Puts the application back to Qt's untranslated texts, so tests outside this class do not
    // depend on the order of running.
    void TearDown() override { fk::removeQtTranslations(); }
};

} // namespace

TEST(QtTranslations, TheLocaleChoosesTheCatalogueAndChineseIsTheDefault)
{
    if (!QFileInfo::exists(catalogue(QStringLiteral("zh_CN"))))
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    struct Case
    {
        // In the form QLocale::uiLanguages() gives: names with hyphens, the most wanted first. It
        // may be empty.
        QStringList uiLanguages;
        QString catalogue; // language of the file chosen
    };
    // The hyphen of the locale name becomes the underscore of the file name (pt-BR gives pt_BR),
    // and a region without a file of its own falls back to the language (de-DE gives de). C, POSIX
    // and an empty list name no language and end at zh_CN.
    const Case cases[] = {
        {{}, "zh_CN"},
        {{"C"}, "zh_CN"},
        {{"C.UTF-8"}, "zh_CN"},
        {{"POSIX"}, "zh_CN"},
        {{"zh-CN"}, "zh_CN"},
        {{"zh-Hans-CN", "zh-CN", "zh"}, "zh_CN"},
        {{"zh-TW"}, "zh_TW"},
        {{"de-DE", "de"}, "de"},
        {{"pt-BR"}, "pt_BR"},
        {{"en-US", "en"}, "en"},
        {{"xx-YY"}, "zh_CN"}, // no catalogue for it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uiLanguages.join(',').toStdString());
        // Whole paths are compared, so the folder is checked along with the language.
        EXPECT_EQ(fk::qtBaseCatalogue(c.uiLanguages), catalogue(c.catalogue));
    }
}

TEST_F(ChineseQtTexts, AModuleInstallsTheTranslatorOnlyOnce)
{
    // Installed already (SetUp): a second call adds nothing.
    EXPECT_FALSE(fk::ensureQtTranslations());
    // The refused second call must leave the first translator working.
    EXPECT_TRUE(fk::qtTextsTranslated());
}

TEST_F(ChineseQtTexts, TheFileDialogSpeaksChinese)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Empty files are enough, as the dialog lists names and the contents are not looked at here.
    for (const char *name : {"营业执照.JPG", "验资证明.png", "说明.txt"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    fk::OpenFileRequest request;
    request.filter = fk::pictureFileFilter();
    const std::unique_ptr<QFileDialog> dialog = fk::makeOpenFileDialog(nullptr, request);
    dialog->setDirectory(dir.path());
    dialog->resize(640, 400);
    // Watches the model for the end of the listing, which Qt does in a thread of its own.
    QSignalSpy loaded(dialog->findChild<QFileSystemModel *>(), &QFileSystemModel::directoryLoaded);
    dialog->show();
    // The result is left unchecked on purpose of no test below: the labels and buttons do not
    // depend on the listing, which just fills the saved picture.
    loaded.wait(2000);
    QApplication::processEvents();

    // Finds labels by the object names of Qt's widget dialog; a native system dialog would have no
    // such children. A missing label gives an empty text, so the comparison fails without a null
    // pointer being used.
    auto text = [&](const char *name) {
        const QLabel *l = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    };
    EXPECT_EQ(text("lookInLabel"), QStringLiteral("查找范围："));
    EXPECT_EQ(text("fileNameLabel"), QStringLiteral("文件名称(&N)："));
    EXPECT_EQ(text("fileTypeLabel"), QStringLiteral("文件类型："));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // button() is called on this pointer next, so the test has to stop here if the box is not
    // found.
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("打开(&O)"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // The entries show their labels, not the any-case patterns.
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(types->currentText(), QStringLiteral("All Supported Formats")); // blanks run together

    // grab() paints the widget into an image without needing a visible screen, and save() returns
    // false when the file cannot be written.
    EXPECT_TRUE(dialog->grab().save(shot(QStringLiteral("file_dialog_zh.png"))));
    dialog->reject();
}

TEST_F(ChineseQtTexts, ContextMenusAndStandardButtonsSpeakChinese)
{
    fktest::ActiveWindow window;
    // The window is the parent and deletes the edit. The text gives the menu something to cut,
    // copy and delete once it is selected.
    auto *edit = new QLineEdit(QStringLiteral("物业管理"), &window);
    edit->selectAll();
    window.show();
    // The caller owns the menu that createStandardContextMenu() returns. Being declared after the
    // window, it is destroyed before the edit it acts on.
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    QStringList texts;
    // Qt may put the shortcut after a tab in an action's text, so just the part before the tab is
    // kept: "复制(&C)\tCtrl+C" becomes "复制(&C)". Separators have no text and are left out.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"),
                                  QStringLiteral("剪切(&T)"), QStringLiteral("复制(&C)"),
                                  QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                  QStringLiteral("全选")}))
        << texts.join(QLatin1Char('|')).toStdString();
    // popup() returns at once, whereas exec() would wait for a choice that nobody makes in a test.
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    EXPECT_TRUE(menu->grab().save(shot(QStringLiteral("context_menu_zh.png"))));
    menu->hide();

    // The box need not be shown: it asks for the translated texts when it creates its buttons, so
    // the translator must be installed before this line, as SetUp() does.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(box.button(QDialogButtonBox::No)->text(), QStringLiteral("否(&N)"));
}

TEST(PictureFileFilter, OffersWhatTheReadersDecodeWithTheFirstEntryKept)
{
    const QString filter = fk::pictureFileFilter();
    // The filter alternates label and patterns, separated by bars, so label n stands at index 2n
    // and its patterns right after it. That is why the number of parts must be even.
    const QStringList parts = filter.split(QLatin1Char('|'));
    ASSERT_EQ(parts.size() % 2, 0) << filter.toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("All Supported  Formats"));
    const QByteArrayList readable = QImageReader::supportedImageFormats();
    struct Kind
    {
        const char *label;
        const char *format;
        const char *patterns;
    };
    // Order and blanks are part of what is checked, the trailing blank of each label included.
    // format is the name under which QImageReader lists the reader.
    const Kind kinds[] = {
        {"Windows Bitmap    (BMP) ", "bmp", "*.BMP"},
        {"Compuserve Gif    (GIF) ", "gif", "*.GIF"},
        {"Jpeg    (JPG) ", "jpeg", "*.JPG;*.JPEG;*.JPE;*.JFIF"},
        {"Portable Graphics    (PNG) ", "png", "*.PNG"},
        {"Tagged Image    (TIF) ", "tiff", "*.TIF;*.TIFF"},
        {"WebP Image    (WEBP) ", "webp", "*.WEBP"},
    };
    // The empty second part holds the place for the patterns of the first entry, which are known
    // only after the loop.
    QStringList expected{QStringLiteral("All Supported  Formats"), QString()};
    QStringList all;
    for (const Kind &k : kinds) {
        // A kind without an installed reader is left out of the expected list as well, so the
        // comparison follows the machine's Qt plugins.
        if (!readable.contains(k.format))
            continue;
        expected << QString::fromLatin1(k.label) << QString::fromLatin1(k.patterns);
        all << QString::fromLatin1(k.patterns);
    }
    // All patterns in the order of the kinds, closed by a semicolon: "*.BMP;*.GIF;" and so on up
    // to "*.WEBP;".
    expected[1] = all.join(QLatin1Char(';')) + QLatin1Char(';');
    EXPECT_EQ(parts, expected);
    // What no installed reader decodes is not offered.
    for (const char *gone : {"CMS", "PCX", "SCM"})
        EXPECT_FALSE(filter.contains(QLatin1String(gone))) << gone;
    // The machines this runs on have all six readers.
    EXPECT_TRUE(readable.contains("jpeg") && readable.contains("tiff") && readable.contains("webp"));
}

// The names the dialog lists under each entry, in a folder of pictures and
// others, spelt in every case.
TEST(PictureFileFilter, EachEntryShowsItsNamesInAnyCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Besides other file types, two names test the matching itself: "n.jpg.txt" has the extension
    // in the middle and "jpg" has no dot. Neither may appear under any entry.
    const QStringList names{"照片.JPG", "scan.Jpg", "a.jpeg", "b.JPE", "c.jfif", "d.bmp", "e.Gif", "f.PNG",
                            "g.tif", "h.TIFF", "i.webp", "j.pcx", "k.CMS", "l.scm", "m.txt", "n.jpg.txt",
                            "jpg"};
    for (const QString &n : names) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    fk::OpenFileRequest request;
    request.filter = fk::pictureFileFilter();
    const std::unique_ptr<QFileDialog> dialog = fk::makeOpenFileDialog(nullptr, request);
    auto *model = dialog->findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    // Set up before setDirectory(), so the signal cannot be missed however fast the folder is
    // read.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(dir.path());
    dialog->show();
    // wait() looks out for a new signal only, so one that has already arrived must be counted
    // first; otherwise the test would sit out the five seconds and fail.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // Reads the names from the list the user sees, below its root index, and so after filtering.
    // Pending events are handled first so that a changed filter can reach the model. A set is
    // returned because the order of the files does not matter here.
    auto shown = [&] {
        QApplication::processEvents();
        QSet<QString> out;
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < list->model()->rowCount(root); ++r)
            out << list->model()->index(r, 0, root).data().toString();
        return out;
    };
    struct Case
    {
        int entry; // 1-based, as the filter index
        QStringList names;
    };
    const Case cases[] = {
        {1, {"照片.JPG", "scan.Jpg", "a.jpeg", "b.JPE", "c.jfif", "d.bmp", "e.Gif", "f.PNG", "g.tif", "h.TIFF",
             "i.webp"}},
        {2, {"d.bmp"}},
        {3, {"e.Gif"}},
        {4, {"照片.JPG", "scan.Jpg", "a.jpeg", "b.JPE", "c.jfif"}},
        {5, {"f.PNG"}},
        {6, {"g.tif", "h.TIFF"}},
        {7, {"i.webp"}},
    };
    // The strings the dialog was given for its entries. selectNameFilter() picks an entry by its
    // text, so the same strings have to be used below.
    const QStringList filters = fk::nameFiltersOf(request.filter);
    // One entry for everything and six for the kinds. The cases index up to filters[6], so a
    // machine lacking a reader must stop here.
    ASSERT_EQ(filters.size(), 7);
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentIndex(), 0) << "the first entry is selected";
    EXPECT_EQ(types->count(), filters.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(filters[c.entry - 1].toStdString());
        // Entry 4, the Jpeg one, is filters[3].
        dialog->selectNameFilter(filters[c.entry - 1]);
        const QSet<QString> expected(c.names.begin(), c.names.end());
        // The list is filtered anew through the event loop and not within selectNameFilter(), so
        // the comparison is repeated for up to two seconds. On failure the names actually shown
        // are printed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == expected; }, 2000))
            << QStringList(shown().values()).join(QLatin1Char(' ')).toStdString();
    }
    dialog->reject();
}

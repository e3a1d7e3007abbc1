// FileDrop on a window with a name box, fed the drag events a file manager's drag produces.
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "TempFolder.h"
#include "files/FileSystemObject.h"
#include "window/FileDrop.h"

using namespace encryptor;

namespace {

constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

struct DragOutcome {
    bool enterAccepted;
    bool moveAccepted;
    bool dropAccepted;
    Qt::DropAction dropAction;
};

// Each test gets a fresh folder, window and name box, then calls Install to attach FileDrop. Drag
// sends the events straight to a widget, and FileDrop answers in two ways that are both checked:
// the accepted flags left on the events, and the callbacks that fill dropped_ and refusals_.
class FileDropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile("a.txt");
        WriteFile("b.txt");
        // The space, the Chinese characters and the '#' all need escaping in an address. A bare
        // '#' would start the fragment and cut the name short.
        WriteFile(QStringLiteral("密 文#1.txt"));
        ASSERT_TRUE(QDir(Folder()).mkdir("folder"));
        // A name that exists in the folder but is no regular file, for the refusal test.
        ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(Path("a.txt"), Path("link.txt")));

        // The window owns the box as its child, so the fixture never deletes it. The known text
        // shows whether a drop got through to the box's own text handling.
        nameBox_ = new QLineEdit(&window_);
        nameBox_->setText(QStringLiteral("unchanged"));
    }

    // Removed with every name in it, those that are no UTF-8 included.
    QString Folder() const { return QFile::decodeName(folder_.path().c_str()); }
    QString Path(const QString& name) const { return QDir(Folder()).filePath(name); }
    QUrl Url(const QString& name) const { return QUrl::fromLocalFile(Path(name)); }

    // A failed ASSERT leaves only this helper, not the SetUp that called it. The file is flushed
    // and closed when `file` goes out of scope.
    void WriteFile(const QString& name) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text\r\n");
    }

    // The first callback asks the real file system; the other two only record what they are told.
    // They capture the fixture, so they must not be called after it is gone.
    void Install() {
        new FileDrop(
            &window_, [this](const std::string& name) { return fso_.FileExists(name); },
            [this](const std::string& name) { dropped_.push_back(name); },
            [this](const QString& reason) { refusals_.push_back(reason); });
    }

    // Enter, move and drop on `target`, as one drag does.
    static DragOutcome Drag(QWidget* target, const QMimeData& data,
                            Qt::DropActions offered = kFileManagerActions) {
        // The centre in the target's own coordinates: a target 100 by 30 gives (50, 15).
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the event is handled, so the flags can be read from the local
        // events below. Move and drop are sent even when enter was refused, so each stage has to
        // refuse by itself.
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        // No button is held here, since letting go of it is what makes the drop.
        QDropEvent drop(at, offered, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return {enter.isAccepted(), move.isAccepted(), drop.isAccepted(), drop.dropAction()};
    }

    // The caller owns the data. In `Drag(target, *Urls(...))` the temporary lives until the whole
    // expression ends, which covers all three events.
    static std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }

    TempFolder folder_;
    const encryptor::FileSystemObject fso_;
    QWidget window_;
    QLineEdit* nameBox_ = nullptr;
    // Names are kept as bytes rather than as QString, so one that is not UTF-8 can be compared
    // exactly.
    std::vector<std::string> dropped_;
    std::vector<QString> refusals_;
};

TEST_F(FileDropTest, TakesOneLocalFileOnTheWindowAndOnTheNameBox) {
    Install();
    struct Case {
        const char* what;
        QUrl url;
        QString expected;
    };
    const QString odd = QStringLiteral("密 文#1.txt");
    const std::vector<Case> cases{
        {"plain name", Url("a.txt"), Path("a.txt")},
        {"spaces, Chinese and a '#' in the name", Url(odd), Path(odd)},
        {"a link to a file keeps the link's name", Url("link.txt"), Path("link.txt")},
        {"localhost", QUrl(QStringLiteral("file://localhost") + Path("b.txt")), Path("b.txt")},
    };
    // The cast gives both list entries the same type, without which the loop's list could not be
    // deduced.
    for (QWidget* target : {&window_, static_cast<QWidget*>(nameBox_)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            dropped_.clear();
            const DragOutcome outcome = Drag(target, *Urls({c.url}));
            EXPECT_TRUE(outcome.enterAccepted);
            EXPECT_TRUE(outcome.moveAccepted);
            EXPECT_TRUE(outcome.dropAccepted);
            // Never a move: the file manager would take the file away.
            EXPECT_EQ(outcome.dropAction, Qt::LinkAction);
            // One entry exactly: enter and move must not report the file, and drop must report it
            // once.
            EXPECT_EQ(dropped_,
                      std::vector<std::string>{QFile::encodeName(c.expected).toStdString()});
        }
    }
    EXPECT_EQ(nameBox_->text(), QStringLiteral("unchanged"));
}

// A file manager puts a name's bytes in the address percent-encoded, UTF-8 or not.
TEST_F(FileDropTest, ANameThatIsNotUtf8ArrivesAsItsBytes) {
    Install();
    const std::string folder = folder_.path().string();
    // The byte E9 alone is not valid UTF-8, while EF BF BD is the valid encoding of the
    // replacement character. Decoding the first name to text and back could turn it into the
    // second, so both must come through unchanged.
    for (const std::string name : {"caf\xe9.txt", "caf\xef\xbf\xbd.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        // If creat fails it returns -1, and closing -1 fails too, so one check covers both calls.
        ASSERT_EQ(::close(::creat(path.c_str(), 0644)), 0);
        dropped_.clear();
        // Slashes are left as separators; other special bytes are escaped, so E9 becomes %E9.
        const QUrl url = QUrl::fromEncoded(
            "file://" + QByteArray::fromStdString(path).toPercentEncoding("/"), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid());
        EXPECT_TRUE(Drag(&window_, *Urls({url})).dropAccepted);
        EXPECT_EQ(dropped_, std::vector<std::string>{path});
    }
}

TEST_F(FileDropTest, RefusesEverythingButOneLocalFileAndSaysWhy) {
    Install();
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
        QString reason;
        Qt::DropActions offered = kFileManagerActions;
    };
    auto text = std::make_unique<QMimeData>();
    text->setText(Path("a.txt"));
    auto addressAsText = std::make_unique<QMimeData>();
    addressAsText->setText(Url("a.txt").toString());
    // The system would take a name only up to a NUL: this one would name a.txt.
    const QUrl withNul = QUrl::fromEncoded(Url("a.txt").toEncoded() + "%00.doc");
    // Checked first so that the refusal below comes from the NUL and not from a malformed address.
    ASSERT_TRUE(withNul.isValid());
    const QString missing = QStringLiteral("不能放下：文件不存在");
    const QString notAFile = QStringLiteral("不能放下：拖来的不是文件");
    const QString notLocal = QStringLiteral("不能放下：只能放本机上的文件，不能放网址");
    // Filled by push_back because a Case holds a unique_ptr and cannot be copied out of an
    // initializer list.
    std::vector<Case> cases;
    cases.push_back(
        {"two files", Urls({Url("a.txt"), Url("b.txt")}), "不能放下：一次只能放一个文件"});
    cases.push_back({"no file", Urls({}), notAFile});
    cases.push_back({"a folder", Urls({Url("folder")}), "不能放下：这是文件夹，不是文件"});
    // A pipe is expected to give the same reason as a name that does not exist.
    cases.push_back({"a pipe", Urls({Url("pipe")}), missing});
    cases.push_back({"a missing file", Urls({Url("missing.txt")}), missing});
    cases.push_back({"a web address", Urls({QUrl("https://example.com/a.txt")}), notLocal});
    cases.push_back({"a file on another host whose path exists here",
                     Urls({QUrl(QStringLiteral("file://elsewhere") + Path("a.txt"))}), notLocal});
    cases.push_back({"a name holding NUL", Urls({withNul}), "不能放下：文件名中含有空字符"});
    cases.push_back({"plain text naming a file", std::move(text), notAFile});
    cases.push_back({"a file address as plain text", std::move(addressAsText), notAFile});
    cases.push_back({"a file that can only be moved", Urls({Url("a.txt")}),
                     "不能放下：这个文件只能被移走，而文件须留在原处", Qt::MoveAction});
    for (QWidget* target : {&window_, static_cast<QWidget*>(nameBox_)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            refusals_.clear();
            const DragOutcome outcome = Drag(target, *c.data, c.offered);
            EXPECT_FALSE(outcome.enterAccepted);
            EXPECT_FALSE(outcome.moveAccepted);
            EXPECT_FALSE(outcome.dropAccepted);
            // Said as the drag comes in, not again at each move.
            ASSERT_FALSE(refusals_.empty());
            // Compares with as many copies of the reason as there were refusals: two refusals must
            // equal {reason, reason}. An empty list would match as well, hence the check before
            // it.
            EXPECT_EQ(refusals_, std::vector<QString>(refusals_.size(), c.reason));
            // Leaves room for one message at enter and one at drop.
            EXPECT_LE(refusals_.size(), 2u);
        }
    }
    // Never cleared in the loops, so this covers all 22 drags, eleven cases on two widgets.
    EXPECT_TRUE(dropped_.empty());
    EXPECT_EQ(nameBox_->text(), QStringLiteral("unchanged"));
}

// The events are built by hand because Drag leaves no gap between enter and drop in which to
// remove the file.
TEST_F(FileDropTest, AFileGoneByTheDropIsRefused) {
    Install();
    // The events keep only a pointer to the data, so it has to outlive both.
    const auto data = Urls({Url("a.txt")});
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, kFileManagerActions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &enter);
    ASSERT_TRUE(enter.isAccepted());
    ASSERT_TRUE(QFile::remove(Path("a.txt")));
    QDropEvent drop(at, kFileManagerActions, data.get(), Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_TRUE(dropped_.empty());
}

TEST_F(FileDropTest, WatchesWidgetsAddedLater) {
    Install();
    // The panel and the box inside it are created after Install, so watching has to reach a
    // grandchild that did not exist then.
    auto* panel = new QWidget(&window_);
    auto* laterBox = new QLineEdit(panel);
    laterBox->setText(QStringLiteral("unchanged"));

    QMimeData text;
    text.setText(QStringLiteral("pasted"));
    // A line edit takes dropped text by itself, so the refusal and the unchanged text show that
    // FileDrop got the event first.
    EXPECT_FALSE(Drag(laterBox, text).dropAccepted);
    EXPECT_EQ(laterBox->text(), QStringLiteral("unchanged"));

    EXPECT_TRUE(Drag(laterBox, *Urls({Url("a.txt")})).dropAccepted);
    EXPECT_EQ(dropped_, std::vector<std::string>{QFile::encodeName(Path("a.txt")).toStdString()});
}

}  // namespace

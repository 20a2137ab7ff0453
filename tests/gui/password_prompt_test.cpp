// The password prompt and its exported entry point ActivePassw, driven with QTest: the prompt is
// modal, so each test answers it with key clicks from a timer once it is on screen.
#include <dlfcn.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <set>

#include "gui/active_passw.h"
#include "gui/unPassword.h"
#include "gui_fixture.h"

namespace kelta::test {
namespace {

using gui::TfrmPassword;

// The entry point as another program finds it: by name, in the process's dynamic symbols.
ActivePasswFunction exportedActivePassw() {
    // The lookup searches the process's global symbol scope, as another program loading this one
    // would, and the static keeps the first result; a null result means the name is not exported,
    // which SetUp reports together with dlerror.
    static const auto function = reinterpret_cast<ActivePasswFunction>(dlsym(RTLD_DEFAULT, "ActivePassw"));
    return function;
}

// Controls are found by object name; each helper returns null when the prompt has no child of that
// name and type.
QLineEdit* field(TfrmPassword& prompt) { return prompt.findChild<QLineEdit*>(QStringLiteral("lblPassword")); }
QLabel* promptLabel(TfrmPassword& prompt) { return prompt.findChild<QLabel*>(QStringLiteral("lblTextPassword")); }
QPushButton* promptButton(TfrmPassword& prompt, const char* name) {
    return prompt.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Shared by every retry of the timer below, so the answer and the clock started by whenPromptShown
// outlive each rescheduled attempt.
struct PendingAnswer {
    std::function<void(TfrmPassword&)> answer;
    QElapsedTimer waiting;
};

// The caller blocks in the prompt's modal loop, so this timer fires inside that loop; it polls the
// active modal widget, first at once and then every 10 ms.
void answerWhenShown(const std::shared_ptr<PendingAnswer>& pending, int delay) {
    QTimer::singleShot(delay, [pending] {
        auto* prompt = qobject_cast<TfrmPassword*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible()) {
            // After five seconds without a visible prompt the test fails and polling stops instead
            // of rescheduling.
            if (pending->waiting.elapsed() > 5000)
                ADD_FAILURE() << "no password prompt was shown";
            else
                answerWhenShown(pending, 10);
            return;
        }
        pending->answer(*prompt);
        // A prompt still open after the answer is rejected here so the blocked call returns and
        // the test cannot hang.
        if (prompt->isVisible()) {
            ADD_FAILURE() << "the answer left the prompt open";
            prompt->reject();
        }
    });
}

// Runs `answer` on the prompt once it is shown modally; the answer is expected to close it. A prompt
// that does not appear within five seconds fails the test.
void whenPromptShown(std::function<void(TfrmPassword&)> answer) {
    // Held by shared_ptr because each scheduled lambda copies it; all retries then see the same
    // answer and the same elapsed time.
    auto pending = std::make_shared<PendingAnswer>();
    pending->answer = std::move(answer);
    pending->waiting.start();
    answerWhenShown(pending, 0);
}

// Types `text` into the field key by key; letters outside ASCII arrive as a key with that text.
void type(TfrmPassword& prompt, const QString& text) {
    for (const QChar c : text) {
        // ASCII characters go through keyClick as a char; anything else, such as U+00E9, is sent
        // as a press and release of Key_unknown carrying that text, which the field inserts.
        if (c.unicode() < 0x80) {
            QTest::keyClick(field(prompt), static_cast<char>(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, field(prompt), Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, field(prompt), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
// Both keys go to the field; the tests expect Return to confirm and Escape to leave the prompt.
void pressEnter(TfrmPassword& prompt) { QTest::keyClick(field(prompt), Qt::Key_Return); }
void pressEscape(TfrmPassword& prompt) { QTest::keyClick(field(prompt), Qt::Key_Escape); }

// Each test records message boxes through the hook; prompts created for owner are its children and
// are destroyed with the fixture.
class PasswordPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        gui::setMessageHook([this](gui::MessageKind kind, const QString& caption, const QString& text) {
            messages.push_back({kind, caption, text});
        });
        // An ASSERT in SetUp ends the test before its body runs, so no test calls through a null
        // function pointer.
        ASSERT_NE(exportedActivePassw(), nullptr) << "ActivePassw is not a dynamic symbol: " << dlerror();
    }
    void TearDown() override { gui::setMessageHook({}); }

    // ActivePassw through the exported symbol, with a prompt answered by `answer`.
    bool activePassw(QWidget* form, const char* password, const char* promptText, unsigned char mode,
                     std::function<void(TfrmPassword&)> answer) {
        // The answer must be scheduled before the call, because the exported function does not
        // return until the prompt closes.
        whenPromptShown(std::move(answer));
        return exportedActivePassw()(form, password, promptText, mode);
    }

    std::vector<Message> messages;
    QWidget owner;
};

void expectRefusalBox(const Message& m) {
    EXPECT_EQ(m.kind, gui::MessageKind::Plain);
    EXPECT_EQ(m.caption, "Kelta Exporter - Lumo To Kelta");
    EXPECT_EQ(m.text, "Password tidak sama");
}

struct CheckCase {
    // The bytes are Windows-1252: "caf\xE9" is café and "\xC4pfel" is Äpfel in that encoding.
    const char* expected;  // Windows-1252, as the caller passes it
    QString typed;
    bool accepted;
};

TEST_F(PasswordPrompt, CheckModeIgnoresTheCaseOfTheLettersAToZOnly) {
    // Only a to z compare without case: café against CAFé passes because just c, a and f differ,
    // while é against É and ä against Ä are refused; blanks and length count, so " ", "abc " and
    // "ab" fail.
    const CheckCase cases[] = {
        {"Rahasia", QStringLiteral("rAHASIA"), true},
        {"kunci-42!", QStringLiteral("KUNCI-42!"), true},
        {"caf\xE9", QString::fromUtf8("CAF\u00E9"), true},    // only a to z differ
        {"caf\xE9", QString::fromUtf8("CAF\u00C9"), false},   // e acute against E acute
        {"\xC4pfel", QString::fromUtf8("\u00E4pfel"), false},  // A umlaut against a umlaut
        {"", QString(), true},
        {"", QStringLiteral(" "), false},
        {"abc", QStringLiteral("abd"), false},
        {"abc", QStringLiteral("abc "), false},
        {"abc", QStringLiteral("ab"), false},
    };
    for (const CheckCase& c : cases) {
        // Labels every failure inside this iteration with its case, since all cases share one
        // test.
        SCOPED_TRACE(testing::Message() << "expected " << c.expected << ", typed " << c.typed.toStdString());
        // Messages from earlier iterations are dropped so each case counts only its own boxes.
        messages.clear();
        bool stayedOpen = false;
        const bool result = activePassw(&owner, c.expected, "", 0, [&](TfrmPassword& prompt) {
            type(prompt, c.typed);
            pressEnter(prompt);
            // An accepted password has already closed the prompt; a refused one needs the checks
            // and Escape below.
            if (c.accepted) return;
            // Refused: the plain box, the field emptied and focused, the prompt still open.
            stayedOpen = prompt.isVisible() && field(prompt)->text().isEmpty() &&
                         prompt.focusWidget() == field(prompt);
            // Escape closes the prompt after the refusal, so the call returns false as the case
            // expects.
            pressEscape(prompt);
        });
        EXPECT_EQ(result, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(messages.size(), 1u);
            expectRefusalBox(messages[0]);
        }
    }
}

TEST_F(PasswordPrompt, RefusedAttemptsCanBeFollowedByTheRightPassword) {
    // Three wrong answers, including an empty one, each give one refusal box; the uppercase SANDI
    // then matches Sandi without case, so the result is true with exactly three messages.
    const bool result = activePassw(&owner, "Sandi", "", 0, [&](TfrmPassword& prompt) {
        for (const char* wrong : {"sand", "", "Sandi1"}) {
            type(prompt, QString::fromLatin1(wrong));
            pressEnter(prompt);
        }
        type(prompt, QStringLiteral("SANDI"));
        pressEnter(prompt);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(PasswordPrompt, CaptureModeAcceptsAnyTextAndKeepsIt) {
    // The pointer taken inside the answer is used after the call returns, since the prompt is only
    // hidden when it closes.
    TfrmPassword* prompt = nullptr;
    // Mode 1 captures whatever is typed; the expected password passed here is not compared, and an
    // empty field is accepted.
    EXPECT_TRUE(activePassw(&owner, "ignored", "", 1, [&](TfrmPassword& p) {
        prompt = &p;
        pressEnter(p);  // an empty field is accepted too
    }));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->TypedPassword(), QString());

    const QString typed = QString::fromUtf8("Geheim \u00E9 1");
    whenPromptShown([&](TfrmPassword& p) {
        type(p, typed);
        pressEnter(p);
    });
    // Execute on the same prompt also blocks, so the answer is scheduled first; it keeps the text
    // typed, non-ASCII included.
    EXPECT_TRUE(prompt->Execute(QStringLiteral("other"), QString()));
    EXPECT_EQ(prompt->TypedPassword(), typed);

    // A showing that ends without OK leaves the last captured text.
    whenPromptShown([&](TfrmPassword& p) {
        type(p, QStringLiteral("not taken"));
        pressEscape(p);
    });
    // Escape makes Execute return false and keeps the text captured by the previous accepted
    // showing.
    EXPECT_FALSE(prompt->Execute(QString(), QString()));
    EXPECT_EQ(prompt->TypedPassword(), typed);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PasswordPrompt, EveryOtherWayOutIsRefusalAlsoAfterRefusedAttempts) {
    // Three ways out besides OK: Escape, the Batal button and closing the panel; each is tried
    // with zero and with two refusals before it.
    const std::pair<const char*, std::function<void(TfrmPassword&)>> ways[] = {
        {"Escape", [](TfrmPassword& p) { pressEscape(p); }},
        {"Batal", [](TfrmPassword& p) { QTest::mouseClick(promptButton(p, "btnBatal"), Qt::LeftButton); }},
        {"panel closed", [](TfrmPassword& p) { p.findChild<gui::TxpPanel*>(QStringLiteral("pnlUtama"))->closePanel(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        for (const int refusals : {0, 2}) {
            TfrmPassword* prompt = nullptr;
            const bool result = activePassw(&owner, "benar", "Masukkan sandi:", 0, [&](TfrmPassword& p) {
                prompt = &p;
                for (int i = 0; i < refusals; ++i) {
                    type(p, QStringLiteral("salah"));
                    pressEnter(p);
                }
                // Even the right password, typed but never confirmed with Enter, yields false.
                type(p, QStringLiteral("benar"));  // typed but never confirmed
                leave(p);
            });
            EXPECT_FALSE(result);
            ASSERT_NE(prompt, nullptr);
            // Closed: hidden, not destroyed; it forgot the expected password and reset its texts.
            EXPECT_FALSE(prompt->isVisible());
            EXPECT_FALSE(prompt->Accepted());
            EXPECT_TRUE(prompt->Password().isEmpty());
            EXPECT_EQ(promptLabel(*prompt)->text(), "Your Password please : ");
            EXPECT_TRUE(field(*prompt)->text().isEmpty());
        }
    }
}

TEST_F(PasswordPrompt, LabelShowsThePromptTextOrKeepsItsCaption) {
    QString shown;
    const auto readLabelAndCancel = [&](TfrmPassword& p) {
        shown = promptLabel(p)->text();
        pressEscape(p);
    };
    // An empty and a null prompt text show the same label; the third text carries byte 0x80, which
    // Windows-1252 maps to the euro sign.
    activePassw(&owner, "x", "", 0, readLabelAndCancel);
    EXPECT_EQ(shown, "Mohon password anda :");
    activePassw(&owner, "x", nullptr, 0, readLabelAndCancel);
    EXPECT_EQ(shown, "Mohon password anda :");
    activePassw(&owner, "x", "Sandi gudang \x80:", 0, readLabelAndCancel);
    EXPECT_EQ(shown, QString::fromUtf8("Sandi gudang \u20AC:"));

    // The same prompt shown again without a text keeps the caption it was closed with.
    TfrmPassword* prompt = gui::currentPrompt();
    ASSERT_NE(prompt, nullptr);
    whenPromptShown(readLabelAndCancel);
    prompt->Execute(QStringLiteral("x"), QString());
    EXPECT_EQ(shown, "Your Password please : ");
}

TEST_F(PasswordPrompt, FieldIsEmptyFocusedAndMaskedOnEveryShowing) {
    // Parented to owner, so the fixture frees it.
    auto* prompt = new TfrmPassword(&owner);
    // Text is left in the field before each showing; the answer checks it was cleared and the
    // field focused.
    for (const char* leftOver : {"", "sisa ketikan", "lagi"}) {
        field(*prompt)->setText(QString::fromLatin1(leftOver));
        bool checked = false;
        whenPromptShown([&](TfrmPassword& p) {
            EXPECT_TRUE(field(p)->text().isEmpty());
            EXPECT_EQ(p.focusWidget(), field(p));
            type(p, QStringLiteral("ab1"));
            // Each typed character shows as one '*': three characters give "***".
            EXPECT_EQ(field(p)->displayText(), "***");
            checked = true;
            pressEscape(p);
        });
        prompt->Execute(QStringLiteral("ab1"), QString());
        EXPECT_TRUE(checked);
    }
}

TEST_F(PasswordPrompt, TwoCallsMakeTwoPromptsEachWithItsOwnResult) {
    EXPECT_TRUE(activePassw(&owner, "satu", "", 0, [](TfrmPassword& p) {
        type(p, QStringLiteral("satu"));
        pressEnter(p);
    }));
    EXPECT_FALSE(activePassw(&owner, "satu", "", 0, [](TfrmPassword& p) {
        type(p, QStringLiteral("satu"));
        pressEscape(p);
    }));
    // Only direct children are listed; the second call made a new prompt whose name has the suffix
    // _1.
    const QList<TfrmPassword*> prompts = owner.findChildren<TfrmPassword*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0]->objectName(), "frmPassword");
    EXPECT_EQ(prompts[1]->objectName(), "frmPassword_1");
    EXPECT_TRUE(prompts[0]->Accepted());
    EXPECT_FALSE(prompts[1]->Accepted());
    EXPECT_EQ(gui::currentPrompt(), prompts[1]);
    for (TfrmPassword* p : prompts) EXPECT_FALSE(p->isVisible());
}

TEST_F(PasswordPrompt, PromptsLiveAsLongAsTheirOwner) {
    // Deleting the form deletes its child prompt: the QPointer turns null and currentPrompt no
    // longer returns it.
    auto form = std::make_unique<QWidget>();
    activePassw(form.get(), "", "", 0, [](TfrmPassword& p) { pressEnter(p); });
    QPointer<TfrmPassword> prompt = gui::currentPrompt();
    ASSERT_FALSE(prompt.isNull());
    EXPECT_EQ(prompt->parent(), form.get());
    form.reset();
    EXPECT_TRUE(prompt.isNull());
    EXPECT_EQ(gui::currentPrompt(), nullptr);
}

TEST_F(PasswordPrompt, AnMdiChildNamedFrmPasswordReusesTheCurrentPrompt) {
    auto* area = new QMdiArea(&owner);
    // A non-matching subwindow comes first, so the search must pass over it.
    area->addSubWindow(new QWidget)->setObjectName(QStringLiteral("unrelated"));
    owner.show();

    // No such child yet: a new prompt, in capture mode.
    EXPECT_TRUE(activePassw(&owner, "", "", 1, [](TfrmPassword& p) { pressEnter(p); }));
    TfrmPassword* first = gui::currentPrompt();

    auto* named = new QWidget;
    // The mixed-case name still matches frmPassword, because a to z compare without case.
    named->setObjectName(QStringLiteral("FRMpassWORD"));
    QMdiSubWindow* namedWindow = area->addSubWindow(named);
    QMdiSubWindow* later = area->addSubWindow(new QWidget);
    // Hidden and not active, so the checks below can see the call show it and bring it to the
    // front.
    namedWindow->hide();
    later->show();
    area->setActiveSubWindow(later);

    // Found: brought to the front and shown, and the current prompt runs again in the mode it was
    // made with (the mode of this call, check mode, is not used).
    EXPECT_TRUE(activePassw(&owner, "secret", "", 0, [](TfrmPassword& p) {
        type(p, QStringLiteral("anything"));
        pressEnter(p);
    }));
    EXPECT_EQ(gui::currentPrompt(), first);
    EXPECT_EQ(first->TypedPassword(), "anything");
    // Still one prompt: the found child made the call reuse the current prompt instead of creating
    // another.
    EXPECT_EQ(owner.findChildren<TfrmPassword*>().size(), 1);
    EXPECT_EQ(area->activeSubWindow(), namedWindow);
    EXPECT_TRUE(namedWindow->isVisible());
    EXPECT_TRUE(messages.empty());
}

TEST_F(PasswordPrompt, BringChildToFrontComparesOnlyTheLettersAToZWithoutCase) {
    QMdiArea area;
    // ö against Ö differs, since only a to z ignore case, so the first lookup fails; with only
    // ASCII letters changed it matches. A widget that is no MDI area finds nothing.
    area.addSubWindow(new QWidget)->widget()->setObjectName(QString::fromUtf8("frmPassw\u00F6rd"));
    EXPECT_FALSE(gui::BringChildToFront(&area, QString::fromUtf8("FRMPASSW\u00D6RD")));
    EXPECT_TRUE(gui::BringChildToFront(&area, QString::fromUtf8("FRMPASSW\u00F6RD")));
    QWidget noMdi;
    EXPECT_FALSE(gui::BringChildToFront(&noMdi, QStringLiteral("frmPassword")));
}

TEST_F(PasswordPrompt, NoFormShowsNothing) {
    // A null form returns false and leaves no modal widget.
    EXPECT_FALSE(exportedActivePassw()(nullptr, "x", "y", 0));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PasswordPrompt, WindowIsABorderlessFixedFormWithItsControls) {
    TfrmPassword prompt(&owner);
    const Qt::WindowFlags flags = prompt.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    // None of the title-bar hints may be set.
    for (const Qt::WindowType absent : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                        Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_FALSE(flags.testFlag(absent)) << absent;
    // Equal minimum and maximum size keep the form at 321 by 131.
    EXPECT_EQ(prompt.minimumSize(), QSize(321, 131));
    EXPECT_EQ(prompt.maximumSize(), QSize(321, 131));
    EXPECT_TRUE(promptButton(prompt, "btnOK")->isDefault());
    EXPECT_EQ(field(prompt)->toolTip(), "Mohon masukkan password. HURUF BESAR & KECIL SAMA");
    // The style hint is an int holding the mask character, compared with '*'.
    EXPECT_EQ(field(prompt)->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field(prompt)), '*');
    EXPECT_EQ(prompt.findChild<gui::TxpPanel*>(QStringLiteral("pnlUtama"))->title(), " Proses ini diproteksi.");

    // Tab runs from the field to Batal to OK.
    whenPromptShown([](TfrmPassword& p) {
        QTest::keyClick(p.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(p.focusWidget(), promptButton(p, "btnBatal"));
        QTest::keyClick(p.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(p.focusWidget(), promptButton(p, "btnOK"));
        QTest::keyClick(p.focusWidget(), Qt::Key_Escape);
    });
    // Empty texts; the answer ends the showing with Escape.
    prompt.Execute(QString(), QString());

    // The body runs from the light blue at the left to the dark teal at the right.
    const QImage image = prompt.grab().toImage();
    const int y = 121;
    const QColor left = image.pixelColor(8, y);
    const QColor right = image.pixelColor(312, y);
    // The summed channel differences must stay under 30, allowing for the gradient's steps; the
    // right side is compared against red 0, green 64, blue 64.
    EXPECT_LT(std::abs(left.red() - 237) + std::abs(left.green() - 241) + std::abs(left.blue() - 251), 30) << left.name().toStdString();
    EXPECT_LT(right.red() + std::abs(right.green() - 64) + std::abs(right.blue() - 64), 30) << right.name().toStdString();
}

// The desktop program exports ActivePassw by name, and no other function of its own: what else is
// there are instances of the C++ standard library's templates that the shared runtime binds to.
TEST(ActivePasswExport, IsTheOnlyFunctionInTheDesktopProgramsDynamicSymbols) {
    // nm -D --defined-only lists the dynamic symbols the program defines; errors are merged into
    // the output shown on failure.
    const std::string command = std::string("nm -D --defined-only '") + KELTA_DESKTOP_PROGRAM + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    std::string output;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        output += line;
        char type = 0;
        char name[900] = {};
        // The address is skipped; the type letter and name are read, the name bounded to fit its
        // buffer. T is code, W a weak symbol and i an indirect function.
        if (std::sscanf(line, "%*s %c %899s", &type, name) == 2 && (type == 'T' || type == 'W' || type == 'i')) {
            const std::string symbol = name;
            // These are the mangled prefixes of names in namespace std, for plain functions,
            // members and const members.
            const bool standardLibrary = symbol.starts_with("_ZNSt") || symbol.starts_with("_ZNKSt") ||
                                         symbol.starts_with("_ZSt");
            if (!standardLibrary) functions.insert(symbol);
        }
    }
    // pclose returns nm's exit status; any nonzero value means the listing failed.
    ASSERT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(functions, std::set<std::string>{"ActivePassw"}) << output;
}

}  // namespace
}  // namespace kelta::test

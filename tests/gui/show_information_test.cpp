// ShowInformation: the information box with its caption and the text read as Windows-1252, once per
// call, with or without the tone the preference asks for.
#include "gui/myUtil.h"
#include "gui_fixture.h"
#include "notify/myUtil.h"

namespace kelta::test {
namespace {

using gui::MessageKind;

TEST(ShowInformation, ShowsTheTextInTheInformationBoxEveryCall) {
    std::vector<Message> shown;
    gui::setMessageHook([&](MessageKind kind, const QString& caption, const QString& text) {
        shown.push_back({kind, caption, text});
    });
    // The first call stores the preference "Y" and sounds nothing; the next ones play a tone each,
    // which must neither hold the box back nor outlive the call.
    gui::ShowInformation("Finish");
    EXPECT_TRUE(notify::informationToneWanted());
    gui::ShowInformation("Tidak ada data");
    gui::ShowInformation("Caf\xE9 \x80 5");
    gui::setMessageHook({});

    ASSERT_EQ(shown.size(), 3u);
    for (const Message& m : shown) {
        EXPECT_EQ(m.kind, MessageKind::Information);
        EXPECT_EQ(m.caption, "Information");
    }
    EXPECT_EQ(shown[0].text, "Finish");
    EXPECT_EQ(shown[1].text, "Tidak ada data");
    EXPECT_EQ(shown[2].text, QString::fromUtf8("Caf\u00E9 \u20AC 5"));
}

}  // namespace
}  // namespace kelta::test

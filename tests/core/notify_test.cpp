// The tone player (real worker threads, a sink that records what it was asked to sound and when),
// the PC speaker routine against recording ports, and the information tone preference against the
// real per-user preference store in a folder of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "notify/myBeeper.h"
#include "notify/myUtil.h"
#include "platform/ini_text.h"
#include "platform/platform.h"
#include "test_support.h"

namespace kelta::notify {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous bound for anything that should happen "at once": far above any scheduling delay, far
// below the time a wrong implementation (a missed wake-up, a waited-out queue) would take.
constexpr auto kPrompt = 2s;

// One call to the sink: `rest` marks a rest (stored with hz 1), `start` is taken when the call
// begins, and `end` is set only after its sleep, which `finished` then confirms; an unfinished
// entry's `end` is still default-constructed.
struct Played {
    bool rest = false;
    std::uint16_t hz = 0;
    std::int32_t ms = 0;
    Clock::time_point start;
    Clock::time_point end;
    bool finished = false;
};

// Records every tone and rest with its start and end, and takes as long as asked.
class RecordingSink : public ToneSink {
public:
    void tone(std::uint16_t hz, std::int32_t ms) override { play(false, hz, ms); }
    // A rest is recorded with hz 1, the same value that PlayTone turns into a rest, so frequency
    // checks need not look at `rest` first.
    void rest(std::int32_t ms) override { play(true, 1, ms); }

    // Returns a copy taken under the lock, so a test can inspect it while the worker goes on
    // appending and updating entries.
    std::vector<Played> played() {
        std::lock_guard lock(m_mutex);
        return m_played;
    }

    // Waits until `n` sounds have started (or, with `finished`, ended); false on timeout.
    bool waitFor(std::size_t n, bool finished = true, std::chrono::milliseconds timeout = 10s) {
        // The predicate is checked under the lock on every notification, both when a sound starts
        // and when it ends; with `finished` false only the count matters, which lets a test act
        // while the nth sound is still sounding.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, timeout, [&] { return m_played.size() >= n && (!finished || m_played[n - 1].finished); });
    }

private:
    // Two phases: the entry is appended and waiters are woken before the sleep, then it is marked
    // finished after it, so a test can see a sound both as started and as ended. The sleep keeps
    // the worker busy for `ms`, and zero or negative durations skip it.
    void play(bool rest, std::uint16_t hz, std::int32_t ms) {
        std::size_t index;
        {
            std::lock_guard lock(m_mutex);
            // An index rather than a reference, since a later push_back could move the elements.
            index = m_played.size();
            m_played.push_back({rest, hz, ms, Clock::now(), {}, false});
        }
        // Notified after the lock is released, so woken waiters can take it at once.
        m_changed.notify_all();
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        {
            std::lock_guard lock(m_mutex);
            m_played[index].end = Clock::now();
            m_played[index].finished = true;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Played> m_played;
};

// Threads of this process, where the system lists them.
std::optional<std::size_t> threadCount() {
    std::error_code ec;
    // Each entry of /proc/self/task is one thread; with the error_code overload, a system without
    // that folder gives nullopt instead of an exception.
    std::filesystem::directory_iterator it("/proc/self/task", ec);
    if (ec) return std::nullopt;
    std::size_t n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

// ---- Tone player -------------------------------------------------------------------------------

TEST(TbtBeeper, PlaysTonesBackToBackInTheOrderQueued) {
    RecordingSink sink;
    TbtBeeper beeper(sink);
    beeper.PlayTone(440, 150);
    beeper.PlayTone(550, 150);
    beeper.PlayTone(660, 150);
    // Taken after all three calls have returned: if PlayTone blocked until its tone ended, this
    // time would lie after the first tone's end and the check below would fail.
    const auto queued = Clock::now();
    ASSERT_TRUE(sink.waitFor(3));

    auto played = sink.played();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_LT(queued, played[0].end) << "PlayTone waited for a tone";
    const std::uint16_t expected[] = {440, 550, 660};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(played[i].rest);
        EXPECT_EQ(played[i].hz, expected[i]);
        EXPECT_EQ(played[i].ms, 150);
        if (i > 0) {
            // Each tone may start only once the previous one has ended, since one worker plays
            // them; it must also start within 250 ms, so the worker does not linger between queued
            // commands.
            EXPECT_GE(played[i].start, played[i - 1].end) << "tones overlap";
            EXPECT_LT(played[i].start - played[i - 1].end, 250ms) << "gap between tones";
        }
    }
}

TEST(TbtBeeper, RestOccupiesTheWorkerBeforeTheNextTone) {
    RecordingSink sink;
    TbtBeeper beeper(sink);
    // Frequency 1 reaches the sink as a 150 ms rest rather than as a tone.
    beeper.PlayTone(1, 150);
    beeper.PlayTone(880, 10);
    ASSERT_TRUE(sink.waitFor(2));

    auto played = sink.played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].rest);
    EXPECT_EQ(played[0].ms, 150);
    EXPECT_FALSE(played[1].rest);
    EXPECT_EQ(played[1].hz, 880);
    // Measured from start to start: the 880 Hz tone can only begin once the rest's 150 ms have
    // passed.
    EXPECT_GE(played[1].start - played[0].start, 150ms);
}

TEST(TbtBeeper, LosesNoCommandQueuedFromAnotherThreadInQuickSuccession) {
    // 3000 commands of 0 ms each; their frequencies run from 2 to 3001, so each is distinct and
    // none is 1, which would become a rest.
    constexpr std::uint16_t kCount = 3000;
    RecordingSink sink;
    TbtBeeper beeper(sink);
    std::thread producer([&beeper] {
        // A fixed seed makes the pattern of yields, and so how full the queue is when each command
        // arrives, the same on every run.
        std::minstd_rand random(7);
        for (std::uint16_t i = 0; i < kCount; ++i) {
            beeper.PlayTone(static_cast<std::uint16_t>(i + 2), 0);
            if (random() % 8 == 0) std::this_thread::yield();  // now and then let the worker catch up
        }
    });
    producer.join();
    // Joining first means every command is already queued; the failure message reports how many
    // never reached the sink.
    ASSERT_TRUE(sink.waitFor(kCount)) << "commands left unplayed: " << kCount - sink.played().size();

    auto played = sink.played();
    ASSERT_EQ(played.size(), kCount);
    // Checks the order as well as the count: the i-th sound must carry the i-th frequency.
    for (std::uint16_t i = 0; i < kCount; ++i) ASSERT_EQ(played[i].hz, i + 2) << "at " << i;
}

TEST(TbtBeeper, WakesAWaitingWorkerForEveryCommand) {
    // Each command arrives when the worker has just run out of work, which is when a wake-up can
    // be lost: the worker would then wait for ever with the command in the queue.
    RecordingSink sink;
    TbtBeeper beeper(sink);
    // Frequencies 2 to 301, never 1. Each is waited for with kPrompt, so a lost wake-up fails
    // after 2 s rather than after the 10 s default.
    for (std::uint16_t i = 1; i <= 300; ++i) {
        beeper.PlayTone(static_cast<std::uint16_t>(i + 1), 0);
        ASSERT_TRUE(sink.waitFor(i, true, kPrompt)) << "command " << i << " was not played";
        if (i % 3 == 0) std::this_thread::sleep_for(1ms);  // and now and then when it already waits
    }
}

TEST(TbtBeeper, DestructionPlaysNoQueuedCommandAndWaitsForTheSoundingOne) {
    RecordingSink sink;
    // Held in a unique_ptr, so reset() destroys the player at a chosen moment and the destruction
    // can be timed.
    auto beeper = std::make_unique<TbtBeeper>(sink);
    std::atomic<int> hookCalls{0};
    // The hook only counts its calls; the test expects destruction to call it while it waits for
    // the sounding tone.
    beeper->setProcessMessages([&hookCalls] { ++hookCalls; });
    beeper->PlayTone(440, 300);
    beeper->PlayTone(550, 50);
    // The queue also holds a rest (frequency 1): neither queued tones nor queued rests may be
    // played once destruction begins.
    beeper->PlayTone(1, 50);
    beeper->PlayTone(660, 50);
    // Waits only until the 300 ms tone has started, so destruction begins while it is still
    // sounding and the three other commands are still queued.
    ASSERT_TRUE(sink.waitFor(1, false));

    const auto before = Clock::now();
    beeper.reset();
    const auto after = Clock::now();

    auto played = sink.played();
    ASSERT_EQ(played.size(), 1u) << "a queued command was played";
    EXPECT_EQ(played[0].hz, 440);
    EXPECT_TRUE(played[0].finished);
    // The tone's end must come before reset returns, and the whole wait must stay under the tone's
    // length plus kPrompt.
    EXPECT_LE(played[0].end, after) << "destruction did not wait for the sounding tone";
    EXPECT_LT(after - before, 300ms + kPrompt);
    EXPECT_GT(hookCalls.load(), 0) << "no pending messages were processed while waiting";
}

TEST(TbtBeeper, IdleWorkerEndsPromptly) {
    struct Case {
        const char* what;
        bool playedBefore;
    };
    // Two cases: a worker that never received a command, and one that played a tone and went back
    // to waiting; both must end within kPrompt when the player is destroyed.
    for (const Case& c : {Case{"never used", false}, Case{"idle after a tone", true}}) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        auto beeper = std::make_unique<TbtBeeper>(sink);
        // An empty hook, so any waiting during destruction calls a function that does nothing.
        beeper->setProcessMessages([] {});
        if (c.playedBefore) {
            beeper->PlayTone(440, 10);
            ASSERT_TRUE(sink.waitFor(1));
            // Waiting 20 ms after the 10 ms tone has ended gives the worker time to find the queue
            // empty and wait again.
            std::this_thread::sleep_for(20ms);  // the worker is waiting again
        }
        const auto before = Clock::now();
        beeper.reset();
        EXPECT_LT(Clock::now() - before, kPrompt);
        EXPECT_EQ(sink.played().size(), c.playedBefore ? 1u : 0u);
    }
}

TEST(TbtBeeper, TwoPlayersInARowLeaveNoThreadRunning) {
    // Counted before any player exists and compared after both have been destroyed, so a worker
    // thread left behind by either round shows up as a difference.
    const auto threadsBefore = threadCount();
    RecordingSink sink;
    for (int round = 1; round <= 2; ++round) {
        TbtBeeper beeper(sink);
        // The information tone; the checks below require it to be 800 Hz for 100 ms.
        beeper.PlayTone(kInformationToneHz, kInformationToneMs);
        // the box is closed within the tone: destruction waits for the tone
        ASSERT_TRUE(sink.waitFor(static_cast<std::size_t>(round), false));
    }
    auto played = sink.played();
    ASSERT_EQ(played.size(), 2u);
    for (const Played& p : played) {
        EXPECT_TRUE(p.finished);
        EXPECT_EQ(p.hz, 800);
        EXPECT_EQ(p.ms, 100);
    }
    // The skip comes after the checks on what was played, so those still run where threads cannot
    // be counted.
    if (!threadsBefore) GTEST_SKIP() << "this system does not list a process's threads";
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(TbtBeeper, BeatDurationSetsBeatLength) {
    RecordingSink sink;
    TbtBeeper beeper(sink);
    // A new player starts with beat duration bd_1000, a beat length of 1000 and the default sound
    // psOK.
    EXPECT_EQ(beeper.BeatDuration(), bd_1000);
    EXPECT_EQ(beeper.BeatLength(), 1000);
    EXPECT_EQ(beeper.DefaultSound(), psOK);

    // bd_2000 appears twice in a row, so setting the current value again must keep the duration
    // and length consistent; the table ends back on the default.
    const std::pair<TBeatDuration, std::int32_t> table[] = {
        {bd_500, 500}, {bd_2000, 2000}, {bd_2000, 2000}, {bd_1500, 1500}, {bd_1000, 1000}};
    for (const auto& [duration, length] : table) {
        beeper.setBeatDuration(duration);
        EXPECT_EQ(beeper.BeatDuration(), duration);
        EXPECT_EQ(beeper.BeatLength(), length);
    }
    beeper.setDefaultSound(psClimb);
    EXPECT_EQ(beeper.DefaultSound(), psClimb);
    // Both enumerations must occupy exactly one byte.
    EXPECT_EQ(sizeof(TBeatDuration), 1u);
    EXPECT_EQ(sizeof(TPresetSound), 1u);
    // No getter or setter may sound anything.
    EXPECT_TRUE(sink.played().empty());
}

// A real tone through the system: sounds where a device opens, waits silently where none does.
TEST(TbtBeeper, PlatformSinkLastsTheDurationWithOrWithoutASoundDevice) {
    // 800 is a tone and 1 is a rest; either way, PlayCmd through platformToneSink must take at
    // least the 50 ms asked and return within kPrompt more, whether or not a device opened.
    for (std::uint16_t hz : {std::uint16_t{800}, std::uint16_t{1}}) {
        SCOPED_TRACE(hz);
        const auto before = Clock::now();
        PlayCmd(TCmd{hz, 50}, platformToneSink());
        const auto took = Clock::now() - before;
        EXPECT_GE(took, 50ms);
        EXPECT_LT(took, 50ms + kPrompt);
    }
}

// The tone as the sound device receives it: ALSA's "default" device configured as a file plugin
// over a null device, so the samples can be read back without sound hardware.
TEST(TbtBeeper, PlatformToneSendsAFadedSineOfTheDurationToTheSoundDevice) {
    // A '/' path delimiter is the check used here for a Linux build; elsewhere the test is
    // skipped.
    if (platform::pathDelimiter() != '/') GTEST_SKIP() << "the tone goes through ALSA on Linux only";
    test::TempDir dir;
    const std::string capture = dir.file("tone.raw");
    // The configuration makes ALSA's default device a file plugin: it writes the raw samples to
    // `capture` and passes them on to a null device.
    test::writeFile(dir.file("alsa.conf"),
                    "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + capture +
                        "\"\n  format \"raw\"\n}\n");
    // The previous value is kept so it can be restored, or the variable removed, after the two
    // tones.
    const char* old = std::getenv("ALSA_CONFIG_PATH");
    const std::string oldValue = old ? old : "";
    ::setenv("ALSA_CONFIG_PATH", dir.file("alsa.conf").c_str(), 1);

    const auto before = Clock::now();
    platform::tone(800, 50);
    const auto took = Clock::now() - before;
    const bool capturedTone = std::filesystem::exists(capture);
    // 30000 Hz is beyond the device's range. The call must still wait its 20 ms but send nothing,
    // so the capture file must keep only the first tone.
    platform::tone(30000, 20);  // beyond what the device can play: a silent wait, nothing sent
    std::error_code ec;
    // 4410 bytes is 2 bytes × 44100 samples/s × 50 ms / 1000, the first tone alone; any other size
    // means the second call wrote samples too.
    const bool capturedAgain = capturedTone && std::filesystem::file_size(capture, ec) != 4410;

    // Restored before any ASSERT can return early, so a failure does not leave ALSA_CONFIG_PATH
    // pointing into the test's folder.
    if (old)
        ::setenv("ALSA_CONFIG_PATH", oldValue.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");

    EXPECT_GE(took, 50ms);
    ASSERT_TRUE(capturedTone);
    EXPECT_FALSE(capturedAgain);
    const std::string raw = test::readFile(capture);
    ASSERT_EQ(raw.size(), 2u * 44100 * 50 / 1000) << "16-bit mono at 44100 Hz for 50 ms";
    std::vector<int> samples;
    // Samples are 16-bit little-endian: the low byte comes first, the high byte is shifted left by
    // 8, and the 16-bit pattern is then read as signed.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(raw[i]) |
                                                    (static_cast<unsigned char>(raw[i + 1]) << 8)));
    int peak = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(samples[i]));
        // A crossing is counted whenever the sign differs between neighbouring samples.
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    // The first and last millisecond lie inside the fades: well below the full amplitude.
    for (std::size_t i = 0; i < 44; ++i) {
        // 44 samples are one millisecond at 44100 samples/s (44.1 rounded down); each must stay
        // below a third of the peak at both ends.
        EXPECT_LT(std::abs(samples[i]), peak / 3) << "no fade in at " << i;
        EXPECT_LT(std::abs(samples[samples.size() - 1 - i]), peak / 3) << "no fade out at " << i;
    }
    // The peak must lie between 8000 and 16000, roughly a quarter to a half of the signed 16-bit
    // maximum of 32767.
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 16000);
    // 800 Hz × 0.05 s = 40 periods, each crossing zero twice, which gives 80, with 2 of slack for
    // the faded ends.
    EXPECT_NEAR(crossings, 80, 2) << "800 Hz for 50 ms crosses zero 80 times";
}

// ---- PC speaker routine --------------------------------------------------------------------------

struct PortOp {
    char op;  // 'R' or 'W'
    std::uint16_t port;
    std::uint8_t value;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of accesses.
    bool operator==(const PortOp&) const = default;
};

// Prints accesses in hex so a failed comparison reads as port and value; std::dec restores the
// stream afterwards.
std::ostream& operator<<(std::ostream& out, const PortOp& p) {
    return out << p.op << ' ' << std::hex << "0x" << p.port << " 0x" << int(p.value) << std::dec;
}

// Ports that record every access; port 0x61 reads as `control`.
class RecordingPorts : public SpeakerPorts {
public:
    explicit RecordingPorts(std::uint8_t control) : m_control(control) {}
    std::uint8_t PortRead(std::uint16_t port) override {
        // Every other port reads 0. The control byte never changes, so a later read of 0x61
        // returns the same value even after a write.
        std::uint8_t value = port == 0x61 ? m_control : 0;
        ops.push_back({'R', port, value});
        return value;
    }
    void PortWrite(std::uint16_t port, std::uint8_t value) override { ops.push_back({'W', port, value}); }

    std::vector<PortOp> ops;

private:
    std::uint8_t m_control;
};

TEST(Speaker, SpeakerOnProgramsTheTimerAndSwitchesTheSpeakerOnOnlyWhenItIsOff) {
    struct Case {
        std::uint8_t control;
        std::vector<PortOp> expected;
    };
    // 1491 = 0x05D3, written to port 0x42 low byte first, then high byte; the test expects this
    // divisor for 800 Hz.
    const std::vector<PortOp> divisor1491 = {{'W', 0x42, 0xD3}, {'W', 0x42, 0x05}};
    auto withDivisor = [&divisor1491](std::vector<PortOp> ops) {
        ops.insert(ops.end(), divisor1491.begin(), divisor1491.end());
        return ops;
    };
    // With both low bits of the control byte clear, SpeakerOn sets them (0x4C → 0x4F, 0x00 → 0x03)
    // and writes 0xB6 to 0x43 before the divisor. If either bit is already set, it writes neither
    // and sends only the divisor.
    const Case cases[] = {
        {0x4C, withDivisor({{'R', 0x61, 0x4C}, {'W', 0x61, 0x4F}, {'W', 0x43, 0xB6}})},
        {0x00, withDivisor({{'R', 0x61, 0x00}, {'W', 0x61, 0x03}, {'W', 0x43, 0xB6}})},
        {0x4D, withDivisor({{'R', 0x61, 0x4D}})},  // timer gate already on
        {0x4E, withDivisor({{'R', 0x61, 0x4E}})},  // speaker already on
        {0x4F, withDivisor({{'R', 0x61, 0x4F}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.control));
        RecordingPorts ports(c.control);
        SpeakerOn(ports, 800);
        EXPECT_EQ(ports.ops, c.expected);
    }
}

TEST(Speaker, DivisorAtTheEndsOfTheRange) {
    // Each divisor is split into low and high bytes: 29829 = 0x7485, 238 = 0x00EE and 1193 =
    // 0x04A9. 40 and 5000 are the lowest and highest frequencies that the out-of-range test leaves
    // in range.
    const std::tuple<std::uint16_t, std::uint8_t, std::uint8_t> cases[] = {{40, 0x85, 0x74},     // 29829
                                                                           {5000, 0xEE, 0x00},   // 238
                                                                           {1000, 0xA9, 0x04}};  // 1193
    for (const auto& [hz, low, high] : cases) {
        SCOPED_TRACE(hz);
        // 0x4F already has both low bits set, so only the read and the two divisor bytes are
        // expected.
        RecordingPorts ports(0x4F);
        SpeakerOn(ports, hz);
        EXPECT_EQ(ports.ops, (std::vector<PortOp>{{'R', 0x61, 0x4F}, {'W', 0x42, low}, {'W', 0x42, high}}));
    }
}

TEST(Speaker, SpeakerOffClearsOnlyTheTwoLowBits) {
    // The written value is the read one with bits 0 and 1 cleared (0x4F → 0x4C, 0xFF → 0xFC); it
    // is written even when nothing changes (0x4C).
    for (auto [control, written] :
         {std::pair<std::uint8_t, std::uint8_t>{0x4F, 0x4C}, {0xFF, 0xFC}, {0x4C, 0x4C}}) {
        RecordingPorts ports(control);
        SpeakerOff(ports);
        EXPECT_EQ(ports.ops, (std::vector<PortOp>{{'R', 0x61, control}, {'W', 0x61, written}}));
    }
}

TEST(Speaker, FrequencyOutsideTheRangeIsASilenceAndTheSpeakerIsSwitchedOffAfterwards) {
    // 39 and 5001 lie just outside 40..5000, while 2 and 65535 lie further out. Each must wait the
    // full 30 ms yet produce only the switch-off sequence, with no timer write.
    for (std::uint16_t hz :
         {std::uint16_t{2}, std::uint16_t{39}, std::uint16_t{5001}, std::uint16_t{65535}}) {
        SCOPED_TRACE(hz);
        RecordingPorts ports(0x4F);
        SpeakerToneSink sink(ports);
        const auto before = Clock::now();
        sink.tone(hz, 30);
        EXPECT_GE(Clock::now() - before, 30ms);
        EXPECT_EQ(ports.ops, (std::vector<PortOp>{{'R', 0x61, 0x4F}, {'W', 0x61, 0x4C}}));
    }
    RecordingPorts ports(0x4C);
    SpeakerToneSink sink(ports);
    // An in-range tone gives the switch-on with mode and divisor, then after 1 ms the same
    // read-and-clear that SpeakerOff does. The second read returns 0x4C again because
    // RecordingPorts keeps no written value.
    sink.tone(800, 1);
    EXPECT_EQ(ports.ops, (std::vector<PortOp>{{'R', 0x61, 0x4C},
                                              {'W', 0x61, 0x4F},
                                              {'W', 0x43, 0xB6},
                                              {'W', 0x42, 0xD3},
                                              {'W', 0x42, 0x05},
                                              {'R', 0x61, 0x4C},
                                              {'W', 0x61, 0x4C}}));
}

// ---- Scrambled names -----------------------------------------------------------------------------

TEST(Unscramble, CharIsItsOwnInverseAndKeepsTheClassOfEveryByte) {
    // Class 0 is any byte that is neither a digit nor an ASCII letter.
    auto cls = [](unsigned char c) {
        if (c >= '0' && c <= '9') return 1;
        if (c >= 'A' && c <= 'Z') return 2;
        if (c >= 'a' && c <= 'z') return 3;
        return 0;
    };
    int changed = 0;
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const char s = UnscrambleChar(c);
        SCOPED_TRACE(i);
        // Applying the mapping twice must give back the original byte.
        EXPECT_EQ(UnscrambleChar(s), c);
        EXPECT_EQ(cls(static_cast<unsigned char>(s)), cls(static_cast<unsigned char>(c)));
        if (cls(static_cast<unsigned char>(c)) == 0) {
            EXPECT_EQ(s, c);
        }
        if (s != c) ++changed;
    }
    // 62 = 10 digits + 26 upper-case + 26 lower-case letters, and none of them may map to itself.
    EXPECT_EQ(changed, 62) << "every digit and letter is to be replaced";
}

TEST(Unscramble, NameMapsEveryCharacterInPlace) {
    std::string all;
    // Holds all 256 byte values, highest first, so NUL and bytes above 127 are inside the string.
    for (int i = 255; i >= 0; --i) all += static_cast<char>(i);
    // 512 characters once doubled.
    all += all;  // longer than 255 characters
    const std::string scrambled = UnscrambleName(all);
    ASSERT_EQ(scrambled.size(), all.size());
    // Each position must match the single-character mapping, so the name is mapped character by
    // character with no reordering.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(scrambled[i], UnscrambleChar(all[i]));
    EXPECT_EQ(UnscrambleName(scrambled), all);
    EXPECT_EQ(UnscrambleName(""), "");
}

// ---- Tone preference -----------------------------------------------------------------------------

// The preference store of a user whose configuration folder is a folder of the test.
class TonePreference : public ::testing::Test {
protected:
    // Declared before m_config, so the folder exists when the configuration home is pointed at it
    // and is destroyed after it, since members are destroyed in reverse order.
    test::TempDir m_home;
    test::ScopedConfigHome m_config{m_home.path().string()};

    // The store lives at kelta-exporter/preferences.ini under the configuration home set above.
    std::string storePath() const { return m_home.file("kelta-exporter/preferences.ini"); }

    void writeStore(const std::string& content) {
        std::filesystem::create_directories(m_home.path() / "kelta-exporter");
        test::writeFile(storePath(), content);
    }

    // The stored value; nothing when it is missing.
    std::optional<std::string> stored(const std::string& name = "SuaraInfo") {
        // Reads the file on disk afresh, so this checks what was actually written rather than
        // anything the code under test holds in memory.
        return platform::ini::getValue(test::readFile(storePath()), kInformationKey, name, 2047);
    }
};

// With no store, the first call returns false yet writes "Y", so every later call returns true.
TEST_F(TonePreference, FirstMessageStoresYesAndSoundsNoTone) {
    EXPECT_FALSE(informationToneWanted());
    EXPECT_EQ(stored(), "Y");
    EXPECT_TRUE(informationToneWanted());
    EXPECT_TRUE(informationToneWanted());
    EXPECT_EQ(stored(), "Y");
}

TEST_F(TonePreference, EmptyValueIsLikeAMissingOne) {
    // The section written here is the one kInformationKey selects; an empty value must be replaced
    // by "Y" just like a missing one.
    writeStore("[SOFTWARE\\Tesmo\\Vandu]\r\nSuaraInfo=\r\n");
    EXPECT_FALSE(informationToneWanted());
    EXPECT_EQ(stored(), "Y");
    EXPECT_TRUE(informationToneWanted());
}

TEST_F(TonePreference, AnyOtherTextMeansNoToneAndStaysAsItIs) {
    for (const char* value : {"y", "N", "x", "YY", "0"}) {
        SCOPED_TRACE(value);
        // A SuaraInfo=Y in another section must not count; only the value in the key's own section
        // decides.
        const std::string content =
            std::string("[other]\r\nSuaraInfo=Y\r\n[SOFTWARE\\Tesmo\\Vandu]\r\nSuaraInfo=") + value + "\r\n";
        writeStore(content);
        EXPECT_FALSE(informationToneWanted());
        EXPECT_FALSE(informationToneWanted());
        // The file must stay byte for byte as written: reading rewrites only an empty or missing
        // value.
        EXPECT_EQ(test::readFile(storePath()), content);
    }
}

TEST_F(TonePreference, ReadCreatesAMissingValueEmptyAndWriteCreatesTheKey) {
    // A comment line and CR LF line ends, both of which must survive the rewrite.
    writeStore("; kept\r\n[SOFTWARE\\Tesmo\\Vandu]\r\nSuaraInfo=N\r\n");
    // Reading a missing name returns empty text and, as the file content checked below shows, adds
    // "Other=" at the end of the existing section.
    EXPECT_EQ(ReadRegistryText(kInformationKey, "Other"), "");
    EXPECT_EQ(stored("Other"), "");
    EXPECT_EQ(ReadRegistryText(kInformationKey, "SuaraInfo"), "N");

    // Writing to a section not yet in the file appends that section and its value at the end.
    WriteRegistryText("SOFTWARE\\Elsewhere", "Colour", "blue");
    EXPECT_EQ(ReadRegistryText("SOFTWARE\\Elsewhere", "Colour"), "blue");
    EXPECT_EQ(test::readFile(storePath()),
              "; "
              "kept\r\n[SOFTWARE\\Tesmo\\Vandu]\r\nSuaraInfo=N\r\nOther=\r\n[SOFTWARE\\Elsewhere]\r\nColour="
              "blue\r\n");
}

TEST_F(TonePreference, StoreThatCannotBeOpenedMeansNoToneAndNoError) {
    // The configuration folder cannot be created: its parent is a file.
    test::writeFile(m_home.file("not-a-folder"), "");
    // A second ScopedConfigHome inside the fixture's points the configuration home at a plain
    // file, so the store's folder cannot be created.
    test::ScopedConfigHome config(m_home.file("not-a-folder"));
    // All four calls must return normally: false for the tone, empty text for the read, and no
    // exception from the write.
    EXPECT_NO_THROW({
        EXPECT_FALSE(informationToneWanted());
        EXPECT_FALSE(informationToneWanted());
        EXPECT_EQ(ReadRegistryText(kInformationKey, "SuaraInfo"), "");
        WriteRegistryText(kInformationKey, "SuaraInfo", "Y");
    });
}

TEST_F(TonePreference, ReadOnlyFolderMeansNoToneAndNoError) {
    // writeStore creates the folder; the file is then removed so that only an empty folder
    // remains.
    writeStore("");
    std::filesystem::remove(storePath());
    std::filesystem::permissions(m_home.path() / "kelta-exporter",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A probe write: where it succeeds, the user ignores folder permissions (as root does) and the
    // test is skipped.
    test::writeFile(storePath(), "");
    if (std::filesystem::exists(storePath())) GTEST_SKIP() << "this user writes into read-only folders";
    EXPECT_NO_THROW({
        EXPECT_FALSE(informationToneWanted());
        EXPECT_FALSE(informationToneWanted());
    });
    // Not even the "Y" of a first call may have been stored.
    EXPECT_FALSE(std::filesystem::exists(storePath()));
}

TEST_F(TonePreference, StoreThatOpensButCannotBeWrittenRaises) {
    // The store file is a folder: the key opens, but nothing can be read from it or written to it.
    std::filesystem::create_directories(storePath());
    try {
        informationToneWanted();
        FAIL() << "no error";
    } catch (const Error& e) {
        // Unlike a store that cannot be opened, this case must raise Error with exactly this
        // message.
        EXPECT_STREQ(e.what(), "Failed to set data for 'SuaraInfo'");
    }
}

}  // namespace
}  // namespace kelta::notify

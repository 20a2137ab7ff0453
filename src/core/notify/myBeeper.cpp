/*
 * Plays tones asynchronously. TbtBeeper puts TCmd records into TQueueList, a first-in first-out
 * queue guarded by a mutex. A TSoundThread worker takes them one at a time and passes each to a
 * ToneSink, either the platform tone call or the PC speaker driven through SpeakerPorts. The queue
 * keeps a pointer to the worker so that Add can wake it. The beeper sets that pointer before
 * starting the thread and clears it after the join. Stopping is cooperative: the worker finishes
 * the current tone, drops the rest and signals its end, and meanwhile the beeper's destructor can
 * keep calling a message hook.
 */
#include "notify/myBeeper.h"

#include "platform/platform.h"

namespace kelta::notify {

namespace {

void waitMs(std::int32_t ms) {
    // Zero or negative durations return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class PlatformToneSink final : public ToneSink {
public:
    void tone(std::uint16_t hz, std::int32_t ms) override { platform::tone(hz, ms); }
    void rest(std::int32_t ms) override { waitMs(ms); }
};

// The ports of the PC's interval timer and speaker.
constexpr std::uint16_t kSpeakerControlPort = 0x61;  // bit 0: timer 2 gate, bit 1: speaker data
constexpr std::uint16_t kTimerCommandPort = 0x43;
constexpr std::uint16_t kTimerChannel2Port = 0x42;
constexpr std::uint8_t kSpeakerBits = 0x03;
constexpr std::uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low byte then high byte, mode 3

// How often destruction hands control to the message hook while it waits for the worker.
constexpr std::chrono::milliseconds kMessageSlice{10};

}  // namespace

ToneSink& platformToneSink() {
    static PlatformToneSink sink;
    return sink;
}

// ---- PC speaker ----------------------------------------------------------------------------------

void SpeakerOn(SpeakerPorts& ports, std::uint16_t Frequency) {
    // Frequencies out of range are ignored without a sound.
    if (Frequency < kSpeakerMinHz || Frequency > kSpeakerMaxHz) return;
    const std::uint32_t divisor = kSpeakerTimerClock / Frequency;
    const std::uint8_t control = ports.PortRead(kSpeakerControlPort);
    // The timer mode is programmed only when the speaker was off. A tone that follows one still
    // sounding only reloads the divisor.
    if ((control & kSpeakerBits) == 0) {
        ports.PortWrite(kSpeakerControlPort, static_cast<std::uint8_t>(control | kSpeakerBits));
        ports.PortWrite(kTimerCommandPort, kChannel2SquareWave);
    }
    // The low byte is sent before the high byte, the order that the command byte sets for channel
    // 2.
    ports.PortWrite(kTimerChannel2Port, static_cast<std::uint8_t>(divisor & 0xFF));
    ports.PortWrite(kTimerChannel2Port, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

void SpeakerOff(SpeakerPorts& ports) {
    const std::uint8_t control = ports.PortRead(kSpeakerControlPort);
    // Only the two speaker bits are cleared; the port's other bits are written back unchanged.
    ports.PortWrite(kSpeakerControlPort, static_cast<std::uint8_t>(control & ~kSpeakerBits));
}

void SpeakerToneSink::tone(std::uint16_t hz, std::int32_t ms) {
    SpeakerOn(m_ports, hz);
    waitMs(ms);
    SpeakerOff(m_ports);
}

void SpeakerToneSink::rest(std::int32_t ms) {
    waitMs(ms);
}

// ---- Commands and queue ----------------------------------------------------------------------------

void PlayCmd(const TCmd& cmd, ToneSink& sink) {
    // Frequency 1 means a rest, a silent wait of the given duration.
    if (cmd.Frequency == 1)
        sink.rest(cmd.Duration);
    else
        sink.tone(cmd.Frequency, cmd.Duration);
}

void TQueueList::setWorker(TSoundThread* worker) {
    std::lock_guard lock(m_lock);
    m_worker = worker;
}

void TQueueList::Add(std::unique_ptr<TCmd> cmd) {
    std::lock_guard lock(m_lock);
    m_items.push_back(std::move(cmd));
    // The wake happens under the queue lock, so it cannot overlap setWorker(nullptr) in the
    // destructor.
    if (m_worker) m_worker->wake();
}

std::unique_ptr<TCmd> TQueueList::Next() {
    std::lock_guard lock(m_lock);
    // An empty queue gives nullptr, and the worker then sleeps until the next Add.
    if (m_items.empty()) return nullptr;
    std::unique_ptr<TCmd> head = std::move(m_items.front());
    m_items.pop_front();
    return head;
}

// ---- Worker ------------------------------------------------------------------------------------------

TSoundThread::~TSoundThread() {
    // The joinable test lets destruction proceed after join() or when start() was never called.
    if (m_thread.joinable()) {
        requestStop();
        m_thread.join();
    }
}

void TSoundThread::start() {
    // The thread uses this object, so the destructor's join must run before its members go.
    m_thread = std::thread([this] { Execute(); });
}

void TSoundThread::wake() {
    {
        std::lock_guard lock(m_mutex);
        // m_woken latches a wake that arrives before the worker waits, so a command added then is
        // not missed.
        m_woken = true;
    }
    m_wakeup.notify_one();
}

void TSoundThread::requestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wakeup.notify_one();
}

bool TSoundThread::stopRequested() {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void TSoundThread::waitForWake() {
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups and lets a stop request end the wait.
    m_wakeup.wait(lock, [this] { return m_woken || m_stop; });
    // Clearing the flag makes the next sleep wait for a new Add.
    m_woken = false;
}

bool TSoundThread::waitForEnd(std::chrono::milliseconds slice) {
    std::unique_lock lock(m_mutex);
    // Gives true once the worker has ended, and false when the slice runs out first.
    return m_endedSignal.wait_for(lock, slice, [this] { return m_ended; });
}

void TSoundThread::join() {
    if (m_thread.joinable()) m_thread.join();
}

void TSoundThread::Execute() {
    while (!stopRequested()) {
        std::unique_ptr<TCmd> cmd = m_beeper.m_queue.Next();
        if (!cmd) {
            waitForWake();
            continue;
        }
        // A stop requested while the command was being taken: it is dropped like the rest.
        if (stopRequested()) break;
        try {
            PlayCmd(*cmd, m_beeper.m_sink);
        } catch (...) {
            // A tone the sink could not sound is skipped; the worker carries on with the next.
        }
    }
    {
        std::lock_guard lock(m_mutex);
        // m_ended is set under the mutex before the notify, so the predicate in waitForEnd cannot
        // miss it.
        m_ended = true;
    }
    m_endedSignal.notify_all();
}

// ---- Player ----------------------------------------------------------------------------------------

TbtBeeper::TbtBeeper(ToneSink& sink) : m_sink(sink), m_soundThread(*this) {
    // The worker is registered before the thread starts, so every Add from then on can wake it.
    m_queue.setWorker(&m_soundThread);
    m_soundThread.start();
}

TbtBeeper::~TbtBeeper() {
    m_soundThread.requestStop();
    // Without a hook the loop is skipped and join blocks directly. With a hook, it is called every
    // kMessageSlice until the worker ends.
    while (m_processMessages && !m_soundThread.waitForEnd(kMessageSlice)) {
        try {
            m_processMessages();
        } catch (...) {
            m_processMessages = nullptr;  // a hook that fails is not called again; the wait goes on
        }
    }
    m_soundThread.join();
    // The pointer is cleared only after the join, once the worker can no longer be woken.
    m_queue.setWorker(nullptr);
    // The members go now: the worker object, then the queue with the commands it still holds.
}

void TbtBeeper::PlayTone(std::uint16_t Frequency, std::int32_t Duration) {
    // Returns at once; the worker sounds the tone later, in queue order.
    m_queue.Add(std::make_unique<TCmd>(TCmd{Frequency, Duration}));
}

void TbtBeeper::setBeatDuration(TBeatDuration value) {
    // An unchanged value returns early. A value outside the four cases keeps the previous
    // m_beatLength.
    if (value == m_beatDuration) return;
    m_beatDuration = value;
    switch (value) {
        case bd_500:
            m_beatLength = 500;
            break;
        case bd_1000:
            m_beatLength = 1000;
            break;
        case bd_1500:
            m_beatLength = 1500;
            break;
        case bd_2000:
            m_beatLength = 2000;
            break;
    }
}

}  // namespace kelta::notify

// The tone player: a caller queues tones (a frequency and a duration each) and carries on at once;
// a worker thread of the player sounds them one after the other, in the order they were queued.
// The information message queues one tone this way and shows its box while the tone sounds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelta::notify {

// ---- Where tones go ----------------------------------------------------------------------------

// Receives the tones the player sounds. Both calls are made on the player's worker thread and
// return when the tone (or the silence) has ended.
class ToneSink {
public:
    virtual ~ToneSink() = default;
    virtual void tone(std::uint16_t hz, std::int32_t ms) = 0;
    virtual void rest(std::int32_t ms) = 0;
};

// The system's own tone (platform::tone: Beep on Windows, ALSA on Linux, a silent wait where no
// sound device opens); a rest is a plain wait. One shared instance without state.
ToneSink& platformToneSink();

// ---- The PC speaker, driven through the interval timer's I/O ports -------------------------------

// Single-byte port input and output. SpeakerOn and SpeakerOff reach the hardware through nothing else.
class SpeakerPorts {
public:
    virtual ~SpeakerPorts() = default;
    virtual std::uint8_t PortRead(std::uint16_t port) = 0;
    virtual void PortWrite(std::uint16_t port, std::uint8_t value) = 0;
};

constexpr std::uint32_t kSpeakerTimerClock = 1193181;  // input clock of the interval timer, in Hz
constexpr std::uint16_t kSpeakerMinHz = 40;            // lowest frequency the speaker routine plays
constexpr std::uint16_t kSpeakerMaxHz = 5000;          // highest frequency the speaker routine plays

// Starts the speaker sounding `Frequency` hertz through timer channel 2. A frequency outside
// kSpeakerMinHz..kSpeakerMaxHz changes nothing. The timer gate and the speaker (bits 0 and 1 of port
// 0x61) are switched on, and channel 2 set to a square wave (0xB6 to port 0x43), only when both bits
// were clear; then the divisor goes to port 0x42, low byte first.
void SpeakerOn(SpeakerPorts& ports, std::uint16_t Frequency);

// Switches the speaker off: clears bits 0 and 1 of port 0x61, keeping the others.
void SpeakerOff(SpeakerPorts& ports);

// Tones through the speaker routine: SpeakerOn, a wait of the duration, SpeakerOff (also for a
// frequency the routine does not play, which makes the tone a silence).
class SpeakerToneSink : public ToneSink {
public:
    explicit SpeakerToneSink(SpeakerPorts& ports) : m_ports(ports) {}
    void tone(std::uint16_t hz, std::int32_t ms) override;
    void rest(std::int32_t ms) override;

private:
    SpeakerPorts& m_ports;
};

// ---- The player --------------------------------------------------------------------------------

enum TBeatDuration : std::uint8_t { bd_500, bd_1000, bd_1500, bd_2000 };

enum TPresetSound : std::uint8_t {
    psOK,
    psError,
    psWelcome,
    psEmergency,
    psWrong,
    psCall,
    psOfficial,
    psDaze,
    psFall,
    psChord,
    psWhisle,
    psHanging,
    psClimb
};

// One queued tone. A frequency of 1 is a rest: silence for the duration.
struct TCmd {
    std::uint16_t Frequency = 0;  // hertz
    std::int32_t Duration = 0;    // milliseconds
};

// Sounds one command through `sink`: a rest for frequency 1, else a tone. Returns when it has ended.
void PlayCmd(const TCmd& cmd, ToneSink& sink);

class TSoundThread;
class TbtBeeper;

// The tone queue, first in, first out. Its lock guards only the list and the wake-up of the worker;
// it is never held while a tone sounds or while the worker waits.
class TQueueList {
public:
    TQueueList() = default;
    ~TQueueList() = default;  // commands still queued are destroyed unplayed, from the head
    TQueueList(const TQueueList&) = delete;
    TQueueList& operator=(const TQueueList&) = delete;

    // The worker that Add wakes; may be none.
    void setWorker(TSoundThread* worker);

    // Appends a command at the tail and wakes the worker.
    void Add(std::unique_ptr<TCmd> cmd);

    // Removes and returns the command at the head; nullptr when the queue is empty.
    std::unique_ptr<TCmd> Next();

private:
    std::mutex m_lock;
    std::deque<std::unique_ptr<TCmd>> m_items;
    TSoundThread* m_worker = nullptr;
};

// The worker: takes commands from its beeper's queue and plays them, and waits while the queue is
// empty. A wake-up that arrives while it is still busy is kept, so a command added just before the
// worker goes to wait is never left lying in the queue.
class TSoundThread {
public:
    // Created idle: no thread runs until start().
    explicit TSoundThread(TbtBeeper& beeper) : m_beeper(beeper) {}
    // Stops and joins a thread that still runs.
    ~TSoundThread();
    TSoundThread(const TSoundThread&) = delete;
    TSoundThread& operator=(const TSoundThread&) = delete;

    void start();
    // Wakes a waiting worker (or lets the next wait return at once).
    void wake();
    // Asks the worker to end: a command that is sounding plays to its end, no other is taken.
    void requestStop();
    // Waits up to `slice` for the worker to end; true when it has ended.
    bool waitForEnd(std::chrono::milliseconds slice);
    void join();

private:
    void Execute();
    bool stopRequested();
    void waitForWake();

    TbtBeeper& m_beeper;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    std::condition_variable m_endedSignal;
    bool m_woken = false;
    bool m_stop = false;
    bool m_ended = false;
    std::thread m_thread;
};

// The tone player. Construct, queue tones with PlayTone, destroy when done. Meant to be used from
// one thread (the one that owns it); the tones sound on a worker thread of its own.
class TbtBeeper {
public:
    // The worker starts idle and uses no processor time until a tone is queued. `sink` must outlive
    // the player.
    explicit TbtBeeper(ToneSink& sink = platformToneSink());

    // Asks the worker to stop and waits until it has ended: a tone that is sounding plays to its
    // end, every tone still queued is dropped unplayed. While it waits it calls the hook given to
    // setProcessMessages over and over (every few milliseconds).
    ~TbtBeeper();

    TbtBeeper(const TbtBeeper&) = delete;
    TbtBeeper& operator=(const TbtBeeper&) = delete;

    // Queues a tone of `Frequency` hertz (1: a rest) lasting `Duration` milliseconds and returns at
    // once, before it sounds.
    void PlayTone(std::uint16_t Frequency, std::int32_t Duration);

    TBeatDuration BeatDuration() const { return m_beatDuration; }
    // Stores the value and sets BeatLength from it (500, 1000, 1500 or 2000 ms).
    void setBeatDuration(TBeatDuration value);
    std::int32_t BeatLength() const { return m_beatLength; }

    TPresetSound DefaultSound() const { return m_defaultSound; }
    void setDefaultSound(TPresetSound value) { m_defaultSound = value; }

    // What destruction calls while it waits for a sounding tone, so that a window program keeps
    // handling its pending events (a Qt program passes QCoreApplication::processEvents).
    void setProcessMessages(std::function<void()> hook) { m_processMessages = std::move(hook); }

private:
    friend class TSoundThread;

    ToneSink& m_sink;
    std::function<void()> m_processMessages;
    TBeatDuration m_beatDuration = bd_1000;
    std::int32_t m_beatLength = 1000;
    TPresetSound m_defaultSound = psOK;
    TQueueList m_queue;
    TSoundThread m_soundThread;  // after the queue: ends before the queue is destroyed
};

}  // namespace kelta::notify

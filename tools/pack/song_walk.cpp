#include "song_walk.h"

#include <libopenmpt/libopenmpt.hpp>

#include <array>
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace pack {

namespace {

constexpr int kRate = 8000;   // the lowest rate libopenmpt mixes at: only the path matters here
constexpr int kChunk = 32;    // 4 ms, shorter than the shortest row (speed 1, tempo 255: 9.8 ms)
constexpr int kLogos = 5;
constexpr int kTitleStage = kLogos;
constexpr int kInvitation = kLogos + 1;
constexpr int kMeltRow = 32;

struct Position {
    int order = 0;
    int row = 0;
    double seconds = 0;
};

std::string Seconds(double s) {
    std::ostringstream out;
    out.precision(s < 10 ? 2 : 3);
    out << s << " s";
    return out.str();
}

std::string LogoName(int stage) {
    static constexpr std::array<const char*, kLogos> kNames = {"first", "second", "third", "fourth", "fifth"};
    return stage < kLogos ? std::string("the ") + kNames[size_t(stage)] + " logo" : "the title";
}

// One playback of the module at a low rate, giving each change of order or row.
class Playback {
public:
    enum class Step { Changed, Ended, Limit };

    Playback(std::span<const uint8_t> bytes, int repeatCount)
        : module_(std::make_unique<openmpt::module>(bytes.data(), bytes.size(), quiet_)) {
        module_->set_repeat_count(repeatCount);
        at_ = {module_->get_current_order(), module_->get_current_row(), 0};
    }

    Position at() const { return at_; }
    uint64_t frames() const { return frames_; }

    Step Next(uint64_t frameLimit) {
        while (frames_ < frameLimit) {
            const size_t got = module_->read(kRate, kChunk, buffer_.data());
            if (got == 0) return Step::Ended;
            const uint64_t before = frames_;
            frames_ += got;
            const int order = module_->get_current_order();
            const int row = module_->get_current_row();
            if (order != at_.order || row != at_.row) {
                at_ = {order, row, double(before) / kRate};
                return Step::Changed;
            }
        }
        return Step::Limit;
    }

private:
    std::ostringstream quiet_;  // libopenmpt's loader warnings are not the organiser's business here
    std::unique_ptr<openmpt::module> module_;
    std::array<int16_t, kChunk> buffer_{};
    Position at_;
    uint64_t frames_ = 0;
};

// What the logos and the title wait for, fed the song's positions in order.
class ShowModel {
public:
    ShowModel(const SongWalkOptions& options, std::vector<SongFinding>& findings)
        : options_(options), findings_(findings) {}

    void Start(const Position& p) { Begin(0, p, p); }
    bool done() const { return stage_ >= kInvitation; }

    // Returns whether the show moved on (a stage ended or a logo began to melt).
    bool See(const Position& p) {
        const Position before = last_;
        last_ = p;
        if (done()) return false;
        if (meltWait_) {
            if (p.order == p0_) lastRowInP0_ = p.row;
            if (p.row < kMeltRow) return false;
            if (p.order != p0_) {
                Add(true, p0_, lastRowInP0_,
                    "the pattern ends after row " + std::to_string(lastRowInP0_) + ", before row 32, where " +
                        LogoName(stage_) + " melts; the show wobbles it on into order " + std::to_string(p.order) +
                        " up to row 32 there, melts it for one frame and starts the next logo late: let the "
                        "pattern run to row 32 at least");
                Slow(p, "wobbles");
                Begin(stage_ + 1, p, before);  // the melt sees the new position at once
                return true;
            }
            Slow(p, "wobbles");
            meltWait_ = false;
            stageStart_ = p;
            return true;
        }
        if (p.order == p0_) return false;
        Slow(p, stage_ < kLogos ? "melts" : "pulses");
        Begin(stage_ + 1, p, before);
        return true;
    }

    // Why the show would never move on from here, when the song goes round
    // without bringing what it waits for.
    std::string Forever() const {
        if (meltWait_) {
            return "it never comes to row 32 again: the show wobbles " + LogoName(stage_) +
                   " for ever and the rest never comes (a capture runs until the disk is full); let the "
                   "pattern run to row 32";
        }
        const std::string next = stage_ + 1 < kTitleStage  ? LogoName(stage_ + 1)
                                 : stage_ + 1 == kTitleStage ? std::string("the title")
                                                             : std::string("the invitation");
        return "it never leaves order " + std::to_string(p0_) + ": the show " + (stage_ < kLogos ? "melts " : "pulses ") +
               LogoName(stage_) + " for ever and " + next +
               " never comes (a capture runs until the disk is full); end the loop, or let order " +
               std::to_string(p0_) + " give way to order " + std::to_string(p0_ + 1);
    }

private:
    void Add(bool problem, int order, int row, std::string what) {
        findings_.push_back({problem, order, row, std::move(what)});
    }

    void Slow(const Position& p, const char* doing) {
        const double took = p.seconds - stageStart_.seconds;
        if (took <= options_.slowStageSeconds) return;
        Add(false, stageStart_.order, stageStart_.row,
            "note: " + LogoName(stage_) + " " + doing + " for " + Seconds(took) + " here, until order " +
                std::to_string(p.order) + " row " + std::to_string(p.row) +
                ": the show works, slowly; if that is not meant, make the song faster (speed, tempo)");
    }

    // Stage `stage` begins at `p`; `before` is the last position before it.
    void Begin(int stage, const Position& p, const Position& before) {
        stage_ = stage;
        p0_ = p.order;
        stageStart_ = p;
        lastRowInP0_ = p.row;
        if (done()) return;
        const int expected = stage;  // one order a logo from order 0, the title at order 5
        if (p.order != expected && !outOfStep_) {
            outOfStep_ = true;
            const std::string what = stage < kLogos ? LogoName(stage) + " begins here" : "the title begins here";
            Add(true, p.order, p.row,
                what + ", at order " + std::to_string(p.order) + ", where the show wants order " +
                    std::to_string(expected) + ": the song went from order " + std::to_string(before.order) +
                    " row " + std::to_string(before.row) + " to order " + std::to_string(p.order) +
                    (stage == kTitleStage ? ", so order 5 never plays under the title"
                                          : ", and the show moves to the next logo whenever the order changes") +
                    "; let orders 0..5 play once each, in order (no jump, break or loop to another order "
                    "before order 5 ends)");
        }
        meltWait_ = stage < kLogos;
        if (meltWait_ && p.row >= kMeltRow) meltWait_ = false;  // one wobble frame, then the melt
    }

    const SongWalkOptions& options_;
    std::vector<SongFinding>& findings_;
    int stage_ = 0;
    int p0_ = 0;
    bool meltWait_ = false;
    int lastRowInP0_ = 0;
    bool outOfStep_ = false;
    Position stageStart_;
    Position last_;
};

}  // namespace

std::vector<SongFinding> WalkSong(std::span<const uint8_t> bytes, const SongWalkOptions& options) {
    std::vector<SongFinding> findings;
    ShowModel show(options, findings);
    const uint64_t limit = uint64_t(std::max(0.0, options.limitSeconds) * kRate);

    // One pass: libopenmpt ends it where the song would play a row again.
    Playback pass(bytes, 0);
    std::vector<Position> path{pass.at()};
    show.Start(pass.at());
    for (;;) {
        const Playback::Step step = pass.Next(limit);
        if (step == Playback::Step::Ended) break;
        if (step == Playback::Step::Limit) {
            const Position at = pass.at();
            findings.push_back({true, at.order, at.row,
                                "the show has not reached the invitation after " + Seconds(options.limitSeconds) +
                                    " of music; check stops here: make the song reach order 6 sooner"});
            return findings;
        }
        // The show sees a row once the next one has come: libopenmpt ends a
        // pass a little into the row it comes back to, and that row is where
        // the loop goes, not a step of the pass.
        if (path.size() > 1) {
            show.See(path.back());
            if (show.done()) return findings;
        }
        path.push_back(pass.at());
    }

    // The show still waits. Where the song goes on, as the show loops it,
    // is a place it has been before; from there it goes round the same way.
    auto same = [](const Position& a, const Position& b) { return a.order == b.order && a.row == b.row; };
    Position to = path.front();
    bool found = false;
    if (path.size() > 1 && std::any_of(path.begin(), path.end() - 1, [&](const Position& p) { return same(p, path.back()); })) {
        to = path.back();
        path.pop_back();
        found = true;
    } else if (path.size() > 1) {
        show.See(path.back());
        if (show.done()) return findings;
    }
    const Position end = path.back();
    if (!found) {
        // Where the song goes on, as the show loops it.
        Playback looped(bytes, -1);
        while (looped.frames() < pass.frames() && looped.Next(pass.frames()) != Playback::Step::Ended) {
        }
        if (!same(looped.at(), end) || looped.Next(pass.frames() + limit) == Playback::Step::Changed) to = looped.at();
    }
    size_t from = 0;
    while (from < path.size() && !same(path[from], to)) ++from;
    if (from == path.size()) from = 0;
    const double round = double(pass.frames()) / kRate - path[from].seconds;
    // Every lap that moves the show on ends at least one of its waits.
    constexpr int kWaits = 2 * kLogos + 1;
    for (int lap = 1; lap <= kWaits; ++lap) {
        bool moved = false;
        for (size_t i = from; i < path.size() && !show.done(); ++i) {
            Position p = path[i];
            p.seconds += round * lap;
            moved = show.See(p) || moved;
        }
        if (show.done()) return findings;
        if (!moved) break;
    }
    findings.push_back({true, end.order, end.row,
                        "after this row the song goes back to order " + std::to_string(to.order) + " row " +
                            std::to_string(to.row) + " and round again, so " + show.Forever()});
    return findings;
}

}  // namespace pack

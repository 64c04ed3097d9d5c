// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioTaps.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

// Taps held in memory, for tests: every tap made is kept in `made` (also after it went), starts
// fail on request, and `feed` runs a tap's block on the calling thread with the given samples.
class MemoryAudioTaps final : public AudioTaps {
public:
    struct Record {
        Request request;
        bool running = false;
        int starts = 0;
        std::vector<float> output; // what the block wrote, interleaved stereo
        bool gone = false;         // the tap object was dropped
    };

    class Tap final : public AudioTap {
    public:
        Tap(MemoryAudioTaps& owner, std::shared_ptr<Record> record) : m_owner(owner), m_record(std::move(record)) {}
        ~Tap() override {
            teardown();
            m_record->gone = true;
        }
        std::optional<Failure> start() override {
            teardown();
            ++m_record->starts;
            if (m_owner.failing) {
                auto failure = *m_owner.failing;
                return failure;
            }
            m_record->running = true;
            return std::nullopt;
        }
        void teardown() override { m_record->running = false; }
        bool running() const override { return m_record->running; }

    private:
        MemoryAudioTaps& m_owner;
        std::shared_ptr<Record> m_record;
    };

    std::unique_ptr<AudioTap> make(Request request) override {
        auto record = std::make_shared<Record>();
        record->request = std::move(request);
        made.push_back(record);
        return std::make_unique<Tap>(*this, record);
    }
    double sampleRate(const std::string& outputUID) override {
        const auto at = rates.find(outputUID);
        return at == rates.end() ? 48000 : at->second;
    }
    void sweep() override { ++sweeps; }

    // The taps that run now.
    std::vector<std::shared_ptr<Record>> running() const {
        std::vector<std::shared_ptr<Record>> out;
        for (const auto& record : made)
            if (record->running)
                out.push_back(record);
        return out;
    }
    // Runs a running tap's block over interleaved stereo samples.
    static void feed(Record& record, const std::vector<float>& stereo) {
        const std::size_t frames = stereo.size() / 2;
        std::vector<float> out(record.request.plays ? stereo.size() : 0);
        record.request.block(stereo.data(), record.request.plays ? out.data() : nullptr, frames);
        record.output.insert(record.output.end(), out.begin(), out.end());
    }

    std::vector<std::shared_ptr<Record>> made;
    std::optional<AudioTap::Failure> failing; // every start fails so while set
    std::map<std::string, double> rates;
    int sweeps = 0;
};

} // namespace pelmora

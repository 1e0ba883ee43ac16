// An output device for the tests of the mixer and the audio output: it plays nothing by
// itself, and a queued buffer comes back when the test calls Consume.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audio_out/audio_output.h"

class TestAudioDevice : public AudioDevice {
public:
    int openResult = 1;
    int closed = 0;
    bool busy[AUDIO_DEVICE_BUFFERS] = {};
    std::vector<int> queueOrder;    // buffer indices in the order they were queued
    std::vector<AudioFrame> played; // frames of consumed buffers, in playing order
    std::vector<std::vector<AudioFrame>> pending;

    int Open() override { return openResult; }
    int BufferFree(int index) override { return !busy[index]; }
    void BufferQueue(int index, const AudioFrame* frames) override {
        EXPECT_FALSE(busy[index]);
        busy[index] = true;
        queueOrder.push_back(index);
        pending.emplace_back(frames, frames + AUDIO_BUFFER_FRAMES);
    }
    void Close() override { closed = 1; }

    int Queued() const {
        int n = 0;
        for (bool b : busy) {
            n += b;
        }
        return n;
    }
    // The device finishes its oldest `buffers` queued buffers.
    void Consume(int buffers) {
        for (int k = 0; k < buffers && !pending.empty(); k++) {
            played.insert(played.end(), pending.front().begin(), pending.front().end());
            pending.erase(pending.begin());
            int index = queueOrder[queueOrder.size() - pending.size() - 1];
            busy[index] = false;
        }
    }
};

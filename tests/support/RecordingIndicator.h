// A progress indicator that records every call, installed for the life of the object (and the
// one installed before put back afterwards).
#pragma once

#include <vector>

#include "cipher/ProgressIndicator.h"

struct IndicatorCall {
    enum Kind { Max, Value, Visible } kind;
    float value;  // for Visible: 1 shown, 0 hidden

    bool operator==(const IndicatorCall&) const = default;
};

class RecordingIndicator : public encryptor::ProgressIndicator {
  public:
    void Max(float max) override { calls.push_back({IndicatorCall::Max, max}); }
    void Value(float value) override { calls.push_back({IndicatorCall::Value, value}); }
    void Visible(bool visible) override {
        calls.push_back({IndicatorCall::Visible, visible ? 1.0f : 0.0f});
    }

    std::vector<IndicatorCall> calls;

  private:
    encryptor::ScopedProgressIndicator installed_{*this};
};

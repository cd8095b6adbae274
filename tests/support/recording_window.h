// A QueryWindow for tests: fixed field texts, and a log of every display
// write and redraw in order, so tests can check what the query showed and
// when.
#pragma once

#include "lookup/price_query.h"

#include <string>
#include <vector>

namespace prelume::test {

class RecordingWindow : public QueryWindow {
public:
    RecordingWindow(std::string address, std::string port, std::string code)
        : address_(std::move(address)), port_(std::move(port)), code_(std::move(code)) {}

    std::string AddressText() const override { return address_; }
    std::string PortText() const override { return port_; }
    std::string CodeText() const override {
        ++codeReads;
        return code_;
    }
    void SetDisplayText(const std::string& text) override {
        display = text;
        events.push_back("text:" + text);
    }
    void RedrawDisplay() override { events.push_back("redraw:" + display); }

    // The field text the next CodeText() returns.
    void SetCode(std::string code) { code_ = std::move(code); }

    std::string display;              // the display text now
    std::vector<std::string> events;  // "text:<text>" per write, "redraw:<display>" per redraw
    mutable int codeReads = 0;

private:
    std::string address_;
    std::string port_;
    std::string code_;
};

}  // namespace prelume::test

/*
 * Adapts two kinds of client to the one BenchClient interface. The first passes its device handle
 * to a command's call; the second sends the command's request bytes and waits for replyLength
 * bytes back. The two hand-written variants differ just in the name and Wait value given to the
 * constructor. Exchange relies on a successful Open before it, and Close may be repeated.
 */
#include "bench_clients.h"

#include "reference_client.h"

namespace {

class LibraryClient : public BenchClient {
public:
    ~LibraryClient() override { Close(); }
    const char* Name() const override { return "ours"; }
    bool Open(int port, int baudRate) override {
        device_ = TORVIQ_CreateDevice(port);
        if (device_ != 0 && TORVIQ_InitDevice(device_, baudRate, 0, kReplyTimeoutMs) == 1) {
            return true;
        }
        // A device that was created but did not initialise still has to be released; a handle of 0
        // passes through Close untouched.
        Close();
        return false;
    }
    bool Exchange(const Command& command) override { return command.call(device_) == RESULT_OK; }
    void Close() override {
        if (device_ != 0) TORVIQ_ReleaseDevice(device_);
        device_ = 0;
    }

private:
    TORVIQ_HANDLE device_ = 0;
};

// A hand-written client, made afresh for each opening.
class HandWrittenClient : public BenchClient {
public:
    HandWrittenClient(const char* name, ReferenceClient::Wait wait) : name_(name), wait_(wait) {}
    const char* Name() const override { return name_; }
    bool Open(int port, int baudRate) override {
        // The new client is constructed before reset drops the old one, so Close has to come
        // before another Open of the same port.
        client_.reset(new ReferenceClient(port, baudRate, wait_));
        if (client_->IsOpen()) return true;
        client_.reset();
        return false;
    }
    bool Exchange(const Command& command) override {
        return client_->Exchange(command.request, command.replyLength);
    }
    void Close() override { client_.reset(); }

private:
    const char* name_;
    ReferenceClient::Wait wait_;
    std::unique_ptr<ReferenceClient> client_;
};

}  // namespace

std::unique_ptr<BenchClient> MakeLibraryClient() {
    return std::unique_ptr<BenchClient>(new LibraryClient());
}

std::unique_ptr<BenchClient> MakeReferenceClient() {
    return std::unique_ptr<BenchClient>(
        new HandWrittenClient("reference", ReferenceClient::Wait::kBlocking));
}

std::unique_ptr<BenchClient> MakeFloorClient() {
    return std::unique_ptr<BenchClient>(
        new HandWrittenClient("floor", ReferenceClient::Wait::kSpinning));
}

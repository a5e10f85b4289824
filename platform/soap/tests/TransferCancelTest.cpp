// A transfer that waits for a server that never answers ends as soon as its thread's cancel
// flag is set (a worker that shuts down), not when the time-out runs out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "platform/soap/HttpTransport.h"

TEST(TransferCancel, ACallToAServerThatNeverAnswersEndsWhenItsThreadIsCancelled) {
    // A server that takes connections into its queue and never reads or answers them.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/service";

    std::atomic<bool> cancel{false};
    auto call = std::async(std::launch::async, [&] {
        platform::soap::HttpTransport::CancelThreadTransfersWhen(&cancel);
        platform::soap::HttpTransport transport;
        transport.SetTimeoutMs(10 * 60 * 1000);  // far beyond the test's guard
        platform::soap::HttpAnswer answer;
        std::string error;
        const HRESULT hr = transport.Post(url, "<x/>", "\"a\"", answer, error);
        platform::soap::HttpTransport::CancelThreadTransfersWhen(nullptr);
        return std::make_pair(hr, error);
    });
    // The call has connected: its connection waits in the server's queue.
    pollfd queued{server, POLLIN, 0};
    ASSERT_EQ(poll(&queued, 1, 60000), 1);
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "still waiting";

    cancel = true;
    ASSERT_EQ(call.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    const auto [hr, error] = call.get();
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
    close(server);
}

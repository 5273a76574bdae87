// lumavell-fake-gateway: the fake model gateway of the tests as a program, for the real-window
// tests and benchmarks. Its first output line is its base address ("http://127.0.0.1:<port>");
// then it reads one command per line (see gateway_script.hpp) and answers each with one line.
// At the end of its input it stops, waking every stalled answer.

#include "fake_gateway/gateway_script.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

void print_line(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<lv::testing::FakeGateway> gateway;
    try {
        gateway.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumavell-fake-gateway: %s\n", error.what());
        return 1;
    }
    print_line(gateway->url());

    lv::testing::GatewayScript script(*gateway);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        print_line(lv::dump_json(script.run(line)));
    }
    return 0;
}

#pragma once
// The command lines of lumavell-fake-gateway: each JSON line queues an answer of the fake gateway
// or reads what it received, and is answered with one JSON line.
//
//   {"cmd":"models","models":[{"id":"m-1","name":"Model One"}]}    every "/v1/models" answers this page
//   {"cmd":"text","pieces":["Hel","lo"],"delay_ms":30}             a text reply, one delta per piece
//       "then":"stall"                                             no ending: it stalls until the client leaves
//       "stop_reason":"end_turn"                                   the reason it ends with (default "end_turn")
//   {"cmd":"tools","text":"...","calls":[{"name":"run_command","input":{"command":"ls"}}]}
//                                                                  a tool-use reply ("id" optional)
//   {"cmd":"stream","count":2000,"rate":200,"pieces":["a ","b "]}  `count` deltas (pieces in turn) at
//                                                                  `rate` deltas a second
//   {"cmd":"requests","from":0}                                    the requests received, from that index
//   {"cmd":"wait","count":3,"timeout_ms":20000}                    waits until that many requests came
//   {"cmd":"wait_gone","index":2,"timeout_ms":20000}               waits until the client left request 2
//
// Answers: {"ok":true,...} or {"ok":false,"error":"..."}, with the line's "id" when it had one.
// Reply commands queue one answer of "POST /v1/messages" each, taken in order.

#include "support/fake_gateway.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <string_view>

namespace lv::testing {

class GatewayScript {
public:
    explicit GatewayScript(FakeGateway& gateway);

    // Runs one command line; the answer line to print.
    RecordJson run(std::string_view line);

private:
    FakeGateway& gateway_;
    std::size_t next_tool_id_ = 1;
};

} // namespace lv::testing

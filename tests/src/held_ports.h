#pragma once
// Ports held by the test, as another program would hold them.

#include <optional>
#include <vector>

#include "preview.h"

namespace qel::test_support {

// Holds two ports in a row from 9000 upward, with the port after them free; gives the first.
inline std::optional<std::uint16_t> hold_two_ports(std::vector<preview::Listener>& held) {
    const preview::BindAddress bind = *preview::parse_bind_address("127.0.0.1");
    for (unsigned base = 9000; base < 9900; base += 3) {
        held.clear();
        for (unsigned port = base; port < base + 3; ++port) {
            auto listening = preview::listen_first_free(bind, static_cast<std::uint16_t>(port));
            auto* listener = std::get_if<preview::Listener>(&listening);
            if (listener == nullptr || listener->port != port) break;
            held.push_back(std::move(*listener));
        }
        if (held.size() == 3) {
            held.pop_back();
            return static_cast<std::uint16_t>(base);
        }
    }
    return std::nullopt;
}

}  // namespace qel::test_support

#pragma once
// How a connection reaches its server through a proxy: one value that the configuration, the
// login window and every channel pass around whole.

#include <QString>

namespace corvane {

struct TProxySettings {
    int Type = 0;  // 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS5 (TFirewallType)
    QString Host;
    int Port = 0;
    QString User;
    QString Password;

    bool operator==(const TProxySettings&) const = default;
};

}  // namespace corvane

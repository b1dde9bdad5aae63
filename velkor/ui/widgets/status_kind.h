#pragma once

namespace velkor {

// What a status line message is: its dot's colour. Idle is a plain note, Ready a success (an
// import), Busy every warning and failure.
enum class StatusKind { Idle, Ready, Busy };

// The status dot's "kind" property, which its style sheet matches on (#statusDot[kind="busy"]).
constexpr const char *status_kind_name(StatusKind kind) {
    switch (kind) {
        case StatusKind::Ready: return "ready";
        case StatusKind::Busy: return "busy";
        case StatusKind::Idle: break;
    }
    return "idle";
}

}  // namespace velkor

#pragma once
#include <atomic>

// What a station knows of its link to the database, shared by every driver
// made from one configuration (the station's own and the outbox retry's):
// drivers write it when they connect and when they lose the server, the
// status line reads it from any thread.
//   waiting  no driver has connected yet
//   up       the last connect or query reached a server
//   down     a driver had a link and lost it, and no host answered since
class db_link {
public:
    enum class state { waiting, up, down };

    void connected() { current = state::up; }
    // A lost link or a failed connect: down once the station had been up; a
    // station still waiting for its first connect keeps waiting.
    void lost() {
        state expected = state::up;
        current.compare_exchange_strong(expected, state::down);
    }
    state now() const { return current; }

    static const char* name(state s) {
        switch (s) {
            case state::up:
                return "up";
            case state::down:
                return "down";
            default:
                return "waiting";
        }
    }

private:
    std::atomic<state> current{state::waiting};
};

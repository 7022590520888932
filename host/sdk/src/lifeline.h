// Tickets for the host objects that SDK wrappers refer to (cvars, plug-in scopes). A wrapper holds a
// ticket instead of a weak pointer: copying one is copying two integers, and looking one up is an
// index, a load and a comparison; no reference count moves (a cvar is read some forty times a
// frame). Each object issues its ticket when it is made and retires it when it goes, after which
// the ticket finds nothing, for as long as the process lives.
// - Host state lives on the host's one thread, and so do tickets: no locks.
// - The tables are never destroyed: a wrapper held by a plug-in's static object at exit still
//   finds nothing instead of touching a destroyed table.
#pragma once

#include <cstdint>
#include <vector>

#include "pluginsdk/cvar.h"

namespace trendora::host {

class Lifelines {
public:
    constexpr Lifelines() = default;

    // A ticket no other object has had, nor will have.
    Ticket Issue(void* object);
    void Retire(Ticket ticket);

    // The object of a ticket that is not retired; null otherwise (and for the empty ticket).
    void* Find(Ticket ticket) const {
        if (ticket.index >= entries_.size()) return nullptr;
        const Entry& entry = entries_[ticket.index];
        return entry.serial == ticket.serial ? entry.object : nullptr;
    }

private:
    struct Entry {
        void* object = nullptr;
        std::uint64_t serial = 0;  // 0: free; serials start at 1
    };
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_;
    std::uint64_t nextSerial_ = 1;
};

// One table per kind of object.
enum class LifelineKind { Cvar, Scope };

// A table that is constant-initialized and never destroyed.
union LifelineTable {
    constexpr LifelineTable() : table() {}
    ~LifelineTable() {}
    Lifelines table;
};

[[gnu::visibility("hidden")]] extern LifelineTable gCvarLifelines;
[[gnu::visibility("hidden")]] extern LifelineTable gScopeLifelines;

inline Lifelines& TableOf(LifelineKind kind) {
    return kind == LifelineKind::Cvar ? gCvarLifelines.table : gScopeLifelines.table;
}

// A member that holds its owner's ticket for the owner's lifetime.
template <LifelineKind Kind>
class Lifeline {
public:
    explicit Lifeline(void* owner) : ticket_(TableOf(Kind).Issue(owner)) {}
    ~Lifeline() { TableOf(Kind).Retire(ticket_); }
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    Ticket Get() const { return ticket_; }

private:
    Ticket ticket_;
};

}  // namespace trendora::host

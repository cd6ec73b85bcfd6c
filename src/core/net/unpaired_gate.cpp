/*
 * Keeps the gate's state under one mutex: entries_ keyed by a ticket that only grows, so map order
 * is age, and prompts_ likewise by id, each with a per-address count kept in step. Victims are
 * removed under the lock, but their closers and withdraw callbacks run only after it is released.
 * A later leave of a ticket that was removed to make room does nothing.
 */
#include "core/net/unpaired_gate.hpp"

#include "core/net/limits.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace quorvane {

UnpairedGate::Admission::Admission(Admission&& other) noexcept
    : gate_(std::move(other.gate_)), ticket_(std::exchange(other.ticket_, 0)) {}

UnpairedGate::Admission& UnpairedGate::Admission::operator=(Admission&& other) noexcept {
  if (this != &other) {
    // Releases the entry this admission already holds before it takes the other's.
    leave();
    gate_ = std::move(other.gate_);
    ticket_ = std::exchange(other.ticket_, 0);
  }
  return *this;
}

UnpairedGate::Admission::~Admission() { leave(); }

void UnpairedGate::Admission::leave() {
  if (!gate_) return;
  gate_->leave(ticket_);
  gate_.reset();
  ticket_ = 0;
}

UnpairedGate::Admission UnpairedGate::admit(const std::string& address, Closer closer) {
  Closer make_room[2];
  std::uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    // Both checks run before the new entry goes in, so the newcomer is never picked. The run's
    // size is checked after the address's removal, so each share costs at most one closer.
    if (per_address_[address] >= kMaxUnpairedPerAddress) make_room[0] = take_oldest(&address);
    if (entries_.size() >= kMaxUnpaired) make_room[1] = take_oldest(nullptr);
    ticket = next_ticket_++;
    entries_.emplace(ticket, Entry{address, std::move(closer), false});
    ++per_address_[address];
  }
  for (auto& close : make_room)
    if (close) close();
  return Admission(shared_from_this(), ticket);
}

bool UnpairedGate::close_oldest() {
  Closer close;
  {
    std::lock_guard lock(mutex_);
    close = take_oldest(nullptr);
  }
  if (!close) return false;
  close();
  return true;
}

std::optional<std::uint64_t> UnpairedGate::begin_prompt(const std::string& address, std::uint64_t ticket,
                                                        std::function<void()> withdraw) {
  std::function<void()> displaced;
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    const auto mine = prompts_per_address_.find(address);
    const std::size_t held = mine == prompts_per_address_.end() ? 0 : mine->second;
    if (held >= kMaxWaitingApprovalsPerAddress) return std::nullopt;
    if (prompts_.size() >= kMaxWaitingApprovals) {
      const auto victim = displaceable(held);
      if (victim == prompts_.end()) return std::nullopt;
      displaced = std::move(victim->second.withdraw);
      drop_prompt(victim);
    }
    id = next_prompt_++;
    prompts_.emplace(id, Prompt{address, ticket, std::move(withdraw)});
    ++prompts_per_address_[address];
    // Ticket 0 never matches an entry, because tickets start at 1.
    if (auto it = entries_.find(ticket); it != entries_.end()) it->second.prompting = true;
  }
  if (displaced) displaced();
  return id;
}

void UnpairedGate::end_prompt(std::uint64_t prompt) {
  std::lock_guard lock(mutex_);
  if (auto it = prompts_.find(prompt); it != prompts_.end()) drop_prompt(it);
}

std::size_t UnpairedGate::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void UnpairedGate::leave(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(ticket); it != entries_.end()) drop(it);
}

UnpairedGate::Closer UnpairedGate::take_oldest(const std::string* address) {
  std::map<std::string_view, std::size_t> held;  // by address, those not waiting for the user
  std::size_t most = 0;
  // Example: non-prompting entries of A at tickets 1 and 4 and of B at 2, 3 and 5 give A=2, B=3
  // and most=3, so ticket 2 is taken. The views stay valid because entries_ changes only at the
  // drop just before returning.
  if (!address)
    for (const auto& [ticket, e] : entries_)
      if (!e.prompting) most = std::max(most, ++held[e.address]);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& e = it->second;
    if (e.prompting || (address ? e.address != *address : held[e.address] != most)) continue;
    Closer close = std::move(it->second.closer);
    drop(it);
    return close;
  }
  return {};
}

std::map<std::uint64_t, UnpairedGate::Prompt>::iterator UnpairedGate::displaceable(std::size_t held) {
  std::size_t most = 0;
  for (const auto& [address, count] : prompts_per_address_) most = std::max(most, count);
  // Example: held 1 and most 2 are refused; most 3 gives up one prompt, leaving that address 2
  // against the newcomer's 2. The bound also keeps the victim's address from being the requester's
  // own.
  if (most < held + 2) return prompts_.end();  // taking one would only move the imbalance
  for (auto it = prompts_.rbegin(); it != prompts_.rend(); ++it)
    if (prompts_per_address_[it->second.address] == most) return std::prev(it.base());
  return prompts_.end();
}

void UnpairedGate::drop_prompt(std::map<std::uint64_t, Prompt>::iterator it) {
  // A count that reaches zero is erased, so displaceable's maximum covers only addresses still
  // waiting.
  if (auto count = prompts_per_address_.find(it->second.address);
      count != prompts_per_address_.end() && --count->second == 0)
    prompts_per_address_.erase(count);
  // The connection, if it has not left, may again be closed to make room.
  if (auto entry = entries_.find(it->second.ticket); entry != entries_.end()) entry->second.prompting = false;
  prompts_.erase(it);
}

void UnpairedGate::drop(std::map<std::uint64_t, Entry>::iterator it) {
  // Erasing at zero keeps per_address_ from holding every address ever seen, since admit's []
  // inserts one.
  if (auto count = per_address_.find(it->second.address); count != per_address_.end() && --count->second == 0)
    per_address_.erase(count);
  entries_.erase(it);
}

}  // namespace quorvane

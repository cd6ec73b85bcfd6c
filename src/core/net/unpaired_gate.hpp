#pragma once
// The connections of one server run that have not paired (limits.hpp says why and how many).
// Each holds an admission from its accept until it pairs; a handshake that unpairs it again
// takes a new one. Making room closes an unpaired connection through the closer it gave (the
// oldest of the address that holds the most); its session then ends as when the peer goes
// away. The gate also shares out the prompts of the requests that wait for the user.
// Thread-safe: sessions on any worker admit and leave.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane {

class UnpairedGate : public std::enable_shared_from_this<UnpairedGate> {
 public:
  // Closes the connection (from any thread); must not call back into the gate.
  using Closer = std::function<void()>;

  // Held by a connection while it counts as unpaired; leaving happens at the latest when it
  // is destroyed.
  class Admission {
   public:
    Admission() = default;
    Admission(Admission&& other) noexcept;
    Admission& operator=(Admission&& other) noexcept;
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    bool held() const { return gate_ != nullptr; }
    std::uint64_t ticket() const { return ticket_; }
    void leave();

   private:
    friend class UnpairedGate;
    Admission(std::shared_ptr<UnpairedGate> gate, std::uint64_t ticket) : gate_(std::move(gate)), ticket_(ticket) {}
    std::shared_ptr<UnpairedGate> gate_;
    std::uint64_t ticket_ = 0;
  };

  // Always admits; first closes the oldest unpaired connection of that address when it has
  // its share, otherwise, when the run has its share, the oldest of the address that holds
  // the most.
  Admission admit(const std::string& address, Closer closer);

  // Closes the oldest unpaired connection of the address that holds the most of them, not
  // counting those waiting for the user, if any (a descriptor for someone else when none is
  // left). True when it closed one.
  bool close_oldest();

  // A pairing request from that address wants to wait for the user: the id of its prompt,
  // or none when it may not wait. The address must be under its share of waiting requests;
  // when the run has its share, the request takes the place of the newest one of the address
  // that holds the most, if that address holds at least two more than this one, and runs
  // that request's `withdraw` (from this thread; it must not call back into the gate). While
  // it waits, the connection of that ticket (0: none, it paired before) is not closed for
  // room.
  std::optional<std::uint64_t> begin_prompt(const std::string& address, std::uint64_t ticket,
                                            std::function<void()> withdraw);
  // The request no longer waits (nothing happens for one that was withdrawn).
  void end_prompt(std::uint64_t prompt);

  std::size_t size() const;

 private:
  struct Entry {
    std::string address;
    Closer closer;
    bool prompting = false;
  };
  struct Prompt {
    std::string address;
    std::uint64_t ticket;
    std::function<void()> withdraw;
  };
  void leave(std::uint64_t ticket);
  // With the lock held: removes the oldest entry that is not prompting, of that address when
  // given, otherwise of the address with the most such entries (the oldest of those when
  // several hold as many), and hands back its closer.
  Closer take_oldest(const std::string* address);
  void drop(std::map<std::uint64_t, Entry>::iterator it);
  // With the lock held: the prompt that a request from an address holding `held` prompts may
  // take the place of, if any.
  std::map<std::uint64_t, Prompt>::iterator displaceable(std::size_t held);
  void drop_prompt(std::map<std::uint64_t, Prompt>::iterator it);

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;  // by ticket: oldest first
  std::map<std::string, std::size_t> per_address_;
  std::map<std::uint64_t, Prompt> prompts_;  // by id: oldest first
  std::map<std::string, std::size_t> prompts_per_address_;
  std::uint64_t next_ticket_ = 1;
  std::uint64_t next_prompt_ = 1;
};

}  // namespace quorvane

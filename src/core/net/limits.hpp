#pragma once
// What a peer can make the agent hold, in one place. A phone that has not paired is anyone
// on the network: until it pairs, it gets only what a handshake needs, and all of them
// together get a fixed share, so that no number of them can exhaust memory, descriptors or
// the user's attention while paired phones are served.

#include <chrono>
#include <cstddef>

namespace quorvane {

// How much one connection may make its session hold: the largest message (a larger one
// closes the connection), the received items waiting to be handled (then the connection is
// not read, and TCP slows the peer down), and the bytes of replies waiting for a peer that
// does not read (then its next items wait too).
struct ConnectionLimits {
  std::size_t message_bytes;
  std::size_t queued_items;
  std::size_t outbox_bytes;
};

// A paired phone: an icon or a catalog page is far below a MiB; a burst of commands may
// queue before the session gets to them.
inline constexpr ConnectionLimits kPairedLimits{1 << 20, 64, 1 << 20};
// Until it pairs: a handshake is well under 2 KiB (its fields are capped below); the
// message limit leaves room for generous padding, and about 130 KiB at most of a
// connection's own making stays with the agent (a partial message, one queued, the replies
// to a peer that does not read).
inline constexpr ConnectionLimits kUnpairedLimits{32 * 1024, 1, 16 * 1024};

// Pings and Pongs from the peer waiting to be taken, beside the items above: the reader takes
// them in while the session awaits a command or our Close, so pausing the reader can't bound
// them. One stands for all that follow: Beast answers a Ping itself, and the session only
// needs to know that the peer sent something (the heartbeat). So a peer that sends nothing
// but control frames makes its session hold nothing more.
inline constexpr std::size_t kQueuedControlItems = 1;

// Unpaired connections (from the accept on, the upgrade included) at once, from everyone
// and from one address. With kUnpairedLimits that bounds all of them together to about
// 16 MB. A new connection is always taken, so a flood can't keep a new phone out, and an
// unpaired one is closed to make room: the oldest of its own address when that address has
// its share, otherwise the oldest of the address that holds the most. A phone needs several
// round trips (TCP, upgrade, handshake, each maybe 100 ms apart on a busy phone or network)
// before it pairs, and a flood opens kMaxUnpaired connections in a few tens of ms, so
// closing the oldest of all pushed phones out. From the busiest address, a flood closes its
// own connections: a phone alone on its address goes only when the flood comes from
// kMaxUnpaired addresses or more (each then holds one, and the oldest goes). A grace period
// for young connections, or a rate per address, would not do it: a flood faster than the
// grace leaves no older connection to close, and one of many addresses, each under its
// rate, still pushes the oldest out. A connection whose request waits for the user is not
// closed for room (the prompt bounds below keep those few).
inline constexpr std::size_t kMaxUnpaired = 128;
inline constexpr std::size_t kMaxUnpairedPerAddress = 16;

// Pairing requests that may wait for the user at once, so that unpaired peers can't pile
// prompts up; one address gets only a few of them. A request beyond them is denied at once
// ("Connection denied.", no prompt), unless the prompts are shared out unevenly: then it
// takes the place of the newest request of the address that holds the most, when that
// address holds at least two more than its own (the one withdrawn is denied the same way,
// and its prompt goes from the page). A few addresses could otherwise hold every prompt, and
// a refused connection asks again at once: with the user denying prompts as they come, a
// phone from another address would only ever find them taken. This way a phone from an
// address that holds none gets its prompt at once while fewer than kMaxWaitingApprovals
// addresses hold prompts, whatever the user does and however fast the others ask again, and
// a request alone on its address is never withdrawn. Neither pacing the repeated requests
// nor a slot kept free does that: the first leaves every prompt taken while the user does
// not answer, and the second goes to whichever address holding none asks first.
inline constexpr std::size_t kMaxWaitingApprovals = 16;
inline constexpr std::size_t kMaxWaitingApprovalsPerAddress = 4;

// Far above any real phone's: a longer device id or name is refused before the agent keeps,
// logs or shows it.
inline constexpr std::size_t kMaxDeviceIdBytes = 256;
inline constexpr std::size_t kMaxDeviceNameBytes = 256;

// Accepting fails while no descriptor is free (a flood, or the user's other programs): the
// loop pauses this long before it tries again, so it resumes by itself without spinning,
// and says so in the log at most once per kAcceptErrorLogInterval.
inline constexpr std::chrono::milliseconds kAcceptErrorPause{100};
inline constexpr std::chrono::seconds kAcceptErrorLogInterval{1};

}  // namespace quorvane

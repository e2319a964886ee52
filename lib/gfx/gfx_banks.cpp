// SPDX-License-Identifier: MIT
// gfx_banks.cpp - palette bank assignment (gfx_banks.h has the method).
#include "gfx/gfx_banks.h"

#include <algorithm>
#include <numeric>

namespace romtools {
namespace {

constexpr int32_t COLOUR_COUNT = 0x8000;  // BGR555 colours
// Steps of the exact packing search, in all: enough for any image drawn
// from up to 16 disjoint banks that best fit leaves above the bound, and a
// bound on the time (some milliseconds) when no smaller packing exists.
constexpr int64_t SEARCH_BUDGET = 2000000;

int32_t find_root(std::vector<int32_t>& parent, int32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Colours of set not yet in the bank whose membership table is in_bank.
int32_t new_colours(const std::vector<uint16_t>& set, const std::vector<uint8_t>& in_bank) {
  int32_t added = 0;
  for (uint16_t c : set) added += in_bank[c] == 0;
  return added;
}

// Branch and bound: puts each item (sizes descending, all at least 2) into
// one of the bins (their rooms), then the one-colour items into what room
// is left. bin_of gets each item's bin. Returns false when there is no such
// packing or the budget runs out.
bool pack_exact(const std::vector<int32_t>& sizes, int32_t singles, std::vector<int32_t> rooms, int64_t* budget,
                std::vector<int32_t>* bin_of) {
  const int32_t n = static_cast<int32_t>(sizes.size());
  const int32_t bins = static_cast<int32_t>(rooms.size());
  // suffix[k]: colours of items k.. and the singles, which the rooms must hold.
  std::vector<int64_t> suffix(n + 1, singles);
  for (int32_t k = n - 1; k >= 0; --k) suffix[k] = suffix[k + 1] + sizes[k];
  int64_t room_left = std::accumulate(rooms.begin(), rooms.end(), int64_t{0});
  std::vector<int32_t>& placed = *bin_of;
  placed.assign(n, -1);
  int32_t k = 0;
  while (k >= 0) {
    if (k == n) {
      if (room_left >= singles) return true;
      --k;
      continue;
    }
    if (--*budget < 0) return false;
    if (placed[k] >= 0) {  // take item k back before trying its next bin
      rooms[placed[k]] += sizes[k];
      room_left += sizes[k];
    }
    int32_t next = -1;
    if (room_left >= suffix[k]) {
      for (int32_t b = placed[k] + 1; b < bins && next < 0; ++b) {
        if (rooms[b] < sizes[k]) continue;
        // A bin with the same room as an earlier one is the same choice.
        bool seen = false;
        for (int32_t e = 0; e < b && !seen; ++e) seen = rooms[e] == rooms[b];
        if (!seen) next = b;
      }
    }
    if (next < 0) {
      placed[k] = -1;
      --k;
      continue;
    }
    placed[k] = next;
    rooms[next] -= sizes[k];
    room_left -= sizes[k];
    ++k;
  }
  return false;
}

}  // namespace

bool gfx_assign_banks(const std::vector<std::vector<uint16_t>>& sets, int32_t capacity, int32_t max_banks,
                      gfx_bank_plan* plan) {
  const int32_t set_count = static_cast<int32_t>(sets.size());
  plan->set_bank.assign(set_count, -1);
  plan->banks.clear();
  plan->failed_set = -1;
  plan->needed = 0;

  // 1. Components: sets joined through the colours they share.
  std::vector<int32_t> parent(set_count);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<int32_t> owner(COLOUR_COUNT, -1);  // indexed by colour: the first set that has it
  for (int32_t s = 0; s < set_count; ++s) {
    for (uint16_t c : sets[s]) {
      if (owner[c] < 0) {
        owner[c] = s;
      } else {
        int32_t a = find_root(parent, owner[c]);
        int32_t b = find_root(parent, s);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  // Each component's colours: the colours whose first owner is in it.
  std::vector<std::vector<uint16_t>> component_colours(set_count);
  for (int32_t c = 0; c < COLOUR_COUNT; ++c) {
    if (owner[c] >= 0) component_colours[find_root(parent, owner[c])].push_back(static_cast<uint16_t>(c));
  }
  std::vector<std::vector<int32_t>> component_sets(set_count);
  for (int32_t s = 0; s < set_count; ++s) component_sets[find_root(parent, s)].push_back(s);

  // 2. Components too large for one bank: their sets one by one, largest first.
  std::vector<std::vector<uint8_t>> in_bank;  // per bank, indexed by colour: 1 when the bank has it
  auto open_bank = [&]() {
    plan->banks.emplace_back();
    in_bank.emplace_back(COLOUR_COUNT, 0);
    return static_cast<int32_t>(plan->banks.size()) - 1;
  };
  auto add_colours = [&](int32_t bank, const std::vector<uint16_t>& colours) {
    for (uint16_t c : colours) {
      if (!in_bank[bank][c]) {
        in_bank[bank][c] = 1;
        plan->banks[bank].push_back(c);
      }
    }
  };
  for (int32_t root = 0; root < set_count; ++root) {
    if (static_cast<int32_t>(component_colours[root].size()) <= capacity) continue;
    std::vector<int32_t> order = component_sets[root];
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return sets[a].size() > sets[b].size(); });
    for (int32_t s : order) {
      int32_t best = -1;
      int32_t best_added = 0;
      int32_t best_size = 0;
      for (int32_t b = 0; b < static_cast<int32_t>(plan->banks.size()); ++b) {
        int32_t added = new_colours(sets[s], in_bank[b]);
        int32_t size = static_cast<int32_t>(plan->banks[b].size());
        if (size + added > capacity) continue;
        if (added == 0) {  // a subset: nothing can do better
          best = b;
          break;
        }
        if (best < 0 || added < best_added || (added == best_added && size > best_size)) {
          best = b;
          best_added = added;
          best_size = size;
        }
      }
      if (best < 0) {
        if (static_cast<int32_t>(plan->banks.size()) >= max_banks) {
          plan->failed_set = s;
          plan->needed = max_banks + 1;  // at least
          return false;
        }
        best = open_bank();
      }
      add_colours(best, sets[s]);
      plan->set_bank[s] = best;
    }
  }
  const int32_t shared_banks = static_cast<int32_t>(plan->banks.size());
  bool max_banks_exceeded_by_bound = false;

  // 3. The other components: colour-disjoint items, packed by size.
  std::vector<int32_t> items;
  int64_t colours_total = 0;
  for (int32_t root = 0; root < set_count; ++root) {
    int32_t size = static_cast<int32_t>(component_colours[root].size());
    if (component_sets[root].empty() || size == 0 || size > capacity) continue;
    items.push_back(root);
  }
  for (const std::vector<uint16_t>& bank : plan->banks) colours_total += static_cast<int64_t>(bank.size());
  for (int32_t root : items) colours_total += static_cast<int64_t>(component_colours[root].size());
  std::stable_sort(items.begin(), items.end(), [&](int32_t a, int32_t b) {
    return component_colours[a].size() > component_colours[b].size();
  });

  if ((colours_total + capacity - 1) / capacity > max_banks) {
    // No packing fits the cap: best fit names the set that does not.
    max_banks_exceeded_by_bound = true;
  }

  // Best fit decreasing: each item into the fullest bank with room for it.
  std::vector<int32_t> rooms;
  for (const std::vector<uint16_t>& bank : plan->banks) rooms.push_back(capacity - static_cast<int32_t>(bank.size()));
  const std::vector<int32_t> shared_rooms = rooms;
  std::vector<int32_t> item_bin(items.size(), -1);
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t size = static_cast<int32_t>(component_colours[items[i]].size());
    int32_t best = -1;
    for (int32_t b = 0; b < static_cast<int32_t>(rooms.size()); ++b) {
      if (rooms[b] >= size && (best < 0 || rooms[b] < rooms[best])) best = b;
    }
    if (best < 0) {
      if (max_banks_exceeded_by_bound && static_cast<int32_t>(rooms.size()) >= max_banks) {
        plan->failed_set = component_sets[items[i]].front();
        plan->needed = static_cast<int32_t>((colours_total + capacity - 1) / capacity);  // at least
        return false;
      }
      rooms.push_back(capacity);
      best = static_cast<int32_t>(rooms.size()) - 1;
    }
    rooms[best] -= size;
    item_bin[i] = best;
  }
  const int32_t greedy_banks = static_cast<int32_t>(rooms.size());
  const int32_t lower_bound =
      std::max(shared_banks, static_cast<int32_t>((colours_total + capacity - 1) / capacity));

  if (greedy_banks > lower_bound && !max_banks_exceeded_by_bound) {
    // The search over the items of two colours or more; singles fill in last.
    std::vector<int32_t> sizes;
    std::vector<size_t> searched;  // positions in items
    int32_t singles = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      int32_t size = static_cast<int32_t>(component_colours[items[i]].size());
      if (size >= 2) {
        sizes.push_back(size);
        searched.push_back(i);
      } else {
        ++singles;
      }
    }
    int64_t budget = SEARCH_BUDGET;
    std::vector<int32_t> bin_of;
    for (int32_t target = lower_bound; target < greedy_banks && budget > 0; ++target) {
      std::vector<int32_t> target_rooms = shared_rooms;
      target_rooms.resize(target, capacity);
      if (!pack_exact(sizes, singles, target_rooms, &budget, &bin_of)) continue;
      // Found: the searched items where the search put them, the singles
      // into the rooms left, first bin first.
      for (size_t j = 0; j < searched.size(); ++j) {
        item_bin[searched[j]] = bin_of[j];
        target_rooms[bin_of[j]] -= sizes[j];
      }
      int32_t bin = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        if (component_colours[items[i]].size() >= 2) continue;
        while (target_rooms[bin] == 0) ++bin;
        item_bin[i] = bin;
        --target_rooms[bin];
      }
      break;
    }
  }

  // Banks by first use, so that a bank the search left empty (possible
  // only when a smaller target ran out of budget) takes no number.
  std::vector<int32_t> number(rooms.size(), -1);
  for (int32_t b = 0; b < shared_banks; ++b) number[b] = b;
  int32_t used = shared_banks;
  for (size_t i = 0; i < items.size(); ++i) {
    if (number[item_bin[i]] < 0) number[item_bin[i]] = used++;
  }
  if (used > max_banks) {
    // The first item past the cap names the set that does not fit.
    plan->needed = used;
    for (size_t i = 0; i < items.size(); ++i) {
      if (number[item_bin[i]] >= max_banks) {
        plan->failed_set = component_sets[items[i]].front();
        break;
      }
    }
    return false;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t root = items[i];
    int32_t bank = number[item_bin[i]];
    while (bank >= static_cast<int32_t>(plan->banks.size())) open_bank();
    add_colours(bank, component_colours[root]);
    for (int32_t s : component_sets[root]) plan->set_bank[s] = bank;
  }
  // A set without colours (a wholly transparent tile) draws through any bank.
  for (int32_t s = 0; s < set_count; ++s) {
    if (sets[s].empty()) plan->set_bank[s] = 0;
  }
  plan->needed = static_cast<int32_t>(plan->banks.size());
  return true;
}

}  // namespace romtools

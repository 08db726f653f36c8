#include "driver/check/cell_watch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "scan/scan.h"
#include "settings/download_record.h"

namespace vorlix {

std::string CellOf(std::string_view name) {
  std::string cell(kRecordSize, ' ');
  MakeDownloadRecord(name, cell.data());
  return cell;
}

void CellWatch::Note(std::string_view name) {
  // Trailing blanks make no other name: the exclusions ignore them too.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) {
    name.remove_suffix(1);
  }
  const auto seen = names_.find(name);
  if (seen != names_.end()) {
    return;
  }
  // What a name costs the watch: its bytes and the nodes of the tables
  // that hold it, counted high.
  const size_t cost = name.size() + 128;
  if (bytes_ + cost > kCellWatchBytes) {
    capped_ = true;
    return;
  }
  bytes_ += cost;
  names_.emplace(name);
  CellNames& held = cells_[CellOf(name)];
  if (held.count++ == 0) {
    held.lowest = name;
    return;
  }
  ++merged_;
  if (name < held.lowest) {
    held.second = std::move(held.lowest);
    held.lowest = name;
  } else if (held.second.empty() || name < held.second) {
    held.second = name;
  }
}

namespace {

// The hash SeenNames and CellWatch both use.
uint64_t NameHash(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

}  // namespace

bool SeenNames::Holds(std::string_view name) const {
  if (places_.empty()) {
    return false;
  }
  const uint64_t hash = NameHash(name);
  const size_t mask = places_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Place& place = places_[at];
    if (place.size == 0) {
      return false;
    }
    if (place.hash == hash && NameAt(place) == name) {
      return true;
    }
  }
}

bool SeenNames::Add(std::string_view name, size_t& budget) {
  // An empty name has no place; one longer than a place holds is not kept.
  if (name.empty() || name.size() > UINT32_MAX - bytes_.size()) {
    return false;
  }
  // The bytes grow by doubling, as the budget counts them.
  size_t room = bytes_.capacity();
  if (bytes_.size() + name.size() > room) {
    room = std::max(2 * room, bytes_.size() + name.size() + 1024);
  }
  size_t cost = room - bytes_.capacity();
  // At most half the places hold a name, so that a probe ends soon.
  const bool grow = 2 * (count_ + 1) > places_.size();
  const size_t places = grow ? std::max<size_t>(64, 2 * places_.size())
                             : places_.size();
  cost += (places - places_.size()) * sizeof(Place);
  if (cost > budget) {
    return false;
  }
  budget -= cost;
  bytes_.reserve(room);
  // The free place where a name of hash `hash` goes.
  auto freePlace = [this](uint64_t hash) {
    const size_t mask = places_.size() - 1;
    size_t at = hash & mask;
    while (places_[at].size != 0) {
      at = (at + 1) & mask;
    }
    return at;
  };
  if (grow) {
    std::vector<Place> old(places);
    old.swap(places_);
    for (const Place& place : old) {
      if (place.size != 0) {
        places_[freePlace(place.hash)] = place;
      }
    }
  }
  const uint64_t hash = NameHash(name);
  places_[freePlace(hash)] = {hash, static_cast<uint32_t>(bytes_.size()),
                 static_cast<uint32_t>(name.size())};
  bytes_.append(name);
  ++count_;
  return true;
}

void SeenNames::HandTo(CellWatch& cells) const {
  for (const Place& place : places_) {
    if (place.size != 0) {
      cells.Note(NameAt(place));
    }
  }
}

bool CellWatch::Example(std::string& first, std::string& other) const {
  const std::string* lowest = nullptr;
  const CellNames* names = nullptr;
  for (const auto& [cell, held] : cells_) {
    if (held.count >= 2 && (lowest == nullptr || cell < *lowest)) {
      lowest = &cell;
      names = &held;
    }
  }
  if (names == nullptr) {
    return false;
  }
  first = names->lowest;
  other = names->second;
  return true;
}

std::string_view CellWatch::FirstNameIn(std::string_view cell) const {
  const auto found = cells_.find(std::string(cell));
  if (found == cells_.end()) {
    return {};
  }
  return found->second.lowest;
}

}  // namespace vorlix

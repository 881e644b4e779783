// An ordered list with a current element, as Step 2's function table is
// kept: appending puts the new element after the current one and makes it
// current; a search walks from the first element and leaves the found
// element current.
#ifndef QUILLON_USERLIB_ORDERED_LIST_H_
#define QUILLON_USERLIB_ORDERED_LIST_H_

#include <cstddef>
#include <list>

template <typename T>
class OrderedList {
 public:
  using iterator = typename std::list<T>::iterator;
  using const_iterator = typename std::list<T>::const_iterator;

  // Inserts a new element after the current one (at the front when there is
  // no current element and the list is empty, at the end otherwise) and makes
  // it current.
  T& AddElement(T value = T()) {
    iterator pos = current_ == items_.end() ? items_.end() : std::next(current_);
    current_ = items_.insert(pos, std::move(value));
    return *current_;
  }
  // Appends at the end and makes the new element current.
  T& AddLast(T value = T()) {
    current_ = items_.insert(items_.end(), std::move(value));
    return *current_;
  }
  void Clear() {
    items_.clear();
    current_ = items_.end();
  }
  // The current element, or end() when there is none.
  iterator current() { return current_; }
  void SetCurrent(iterator it) { current_ = it; }
  bool HasCurrent() const { return current_ != items_.end(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& front() { return items_.front(); }
  T& back() { return items_.back(); }
  std::list<T>& items() { return items_; }
  const std::list<T>& items() const { return items_; }

 private:
  std::list<T> items_;
  iterator current_ = items_.end();
};

#endif  // QUILLON_USERLIB_ORDERED_LIST_H_

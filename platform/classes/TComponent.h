#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/classes/TPersistent.h"
#include "platform/rtl/ShortString.h"

enum TComponentStateBit : std::uint8_t {
  csLoading = 1,  // being read from a form stream
  csReading = 2,
  csDesigning = 4,  // being edited in a form designer (the form tools set it)
  csDestroying = 8,
};

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  // Frees the owned components, last first, then leaves the owner's list.
  ~TComponent() override;
  TZV_CLASS_INFO()

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  TComponent* FindComponent(std::string_view name) const;

  const ShortString& Name() const { return name_; }
  virtual void SetName(const ShortString& name) { name_ = name; }
  std::int32_t Tag() const { return tag_; }
  void SetTag(std::int32_t tag) { tag_ = tag; }

  std::uint8_t ComponentState() const { return state_; }
  bool IsLoading() const { return state_ & csLoading; }
  bool IsDesigning() const { return state_ & csDesigning; }
  void SetLoading(bool on) { SetState(csLoading, on); }
  // Marks this component and those it owns as being edited in a designer.
  void SetDesigning(bool on);

  // Called by the reader once the whole form has been read (loading flag already cleared).
  virtual void Loaded() {}
  // Called on each component of a form after it has been read (loading flag cleared) and before
  // it is written, as a designer does when it saves: a component brings what it stores up to
  // date with its properties.
  virtual void PrepareForWriting() {}
  // Called by the reader with the component whose record holds this one's (the form).
  virtual void SetParentComponent(TComponent* /*parent*/) {}

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

 private:
  void SetState(std::uint8_t bit, bool on) { state_ = on ? (state_ | bit) : (state_ & ~bit); }
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  ShortString name_;
  std::int32_t tag_ = 0;
  std::uint8_t state_ = 0;
};

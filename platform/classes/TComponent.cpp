/*
 * Keeps an ownership tree in which the owner lists its components and each points back to it.
 * Insertion and removal change both sides together. Destruction relies on this, as a dying
 * component takes itself off its owner's list.
 */
#include "platform/classes/TComponent.h"

#include <algorithm>

#include "platform/classes/TypInfo.h"

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  while (!components_.empty()) delete components_.back();  // each one leaves the list itself
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  // Leaving the old owner first keeps two lists from deleting the same component; inserted again
  // under the same owner, it moves to the end.
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) components_.erase(it);
  component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* c : components_)
    if (c->Name().View() == name) return c;
  return nullptr;
}

void TComponent::SetDesigning(bool on) {
  SetState(csDesigning, on);
  // Reaches the whole subtree, but a component inserted later does not take the flag from its
  // owner.
  for (TComponent* c : components_) c->SetDesigning(on);
}

const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TComponent>("TComponent", &TPersistent::StaticClassInfo())
          .String("Name", &TComponent::Name, &TComponent::SetName)
          .Stored([](const TComponent&) { return false; })
          .Int("Tag", &TComponent::Tag, &TComponent::SetTag)
          .Default(0)
          .Build();
  return info;
}

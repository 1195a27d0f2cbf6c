// The application side of native text input: a window asks its text-input
// provider for the focused field's description. The records themselves come
// with the text-field contract; the provider's shape is fixed here so that a
// window configuration can carry one.
#pragma once

#include <functional>
#include <memory>

namespace nodra::window {

struct TextInput;
struct TextInputContext;

// The focused field that takes text in this context, or null when none does.
using TextInputProvider = std::function<std::shared_ptr<TextInput>(const TextInputContext&)>;

}  // namespace nodra::window

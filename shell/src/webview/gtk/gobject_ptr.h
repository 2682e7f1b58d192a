// Owning handles for GLib objects. Single-threaded like the objects they hold: create, move and
// destroy them on the thread that owns the object (the main thread for every GTK and WebKit
// object of the shell).
#pragma once

#include <glib-object.h>

#include <utility>

namespace tovina::webview::gtk {

// Holds one strong reference to a GObject and drops it on destruction. Move-only.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own (for "transfer none" values).
  static GObjectPtr retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  // Gives up ownership: the caller now owns the reference.
  T* release() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A signal connection that is disconnected when the handle goes, so no handler runs with a
// dead `this`. The instance must outlive the handle or be a GObject the handle keeps alive
// elsewhere; a handle whose instance was finalized first is harmless (checked by a weak ref).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : id_(id) {
    g_weak_ref_init(&instance_, instance);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept : id_(std::exchange(other.id_, 0)) {
    g_weak_ref_init(&instance_, nullptr);
    if (id_ != 0) {
      gpointer o = g_weak_ref_get(&other.instance_);
      g_weak_ref_set(&instance_, o);
      if (o != nullptr) g_object_unref(o);
    }
  }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      id_ = std::exchange(other.id_, 0);
      gpointer o = g_weak_ref_get(&other.instance_);
      g_weak_ref_set(&instance_, o);
      if (o != nullptr) g_object_unref(o);
    }
    return *this;
  }
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&instance_);
  }

  void disconnect() {
    if (id_ == 0) return;
    gpointer o = g_weak_ref_get(&instance_);
    if (o != nullptr) {
      if (g_signal_handler_is_connected(o, id_)) g_signal_handler_disconnect(o, id_);
      g_object_unref(o);
    }
    id_ = 0;
    g_weak_ref_set(&instance_, nullptr);
  }

 private:
  GWeakRef instance_{};
  gulong id_ = 0;
};

}  // namespace tovina::webview::gtk

#pragma once
// libmosquitto, opened when a station first reports to a broker (--mqtt) rather than
// linked: it pulls in OpenSSL, whose relocations would cost every run resident memory.
#include <mosquitto.h>

#include <string>

namespace pc {

struct MosquittoLibrary {
  decltype(&mosquitto_lib_init) lib_init;
  decltype(&mosquitto_new) new_;
  decltype(&mosquitto_destroy) destroy;
  decltype(&mosquitto_int_option) int_option;
  decltype(&mosquitto_will_set) will_set;
  decltype(&mosquitto_username_pw_set) username_pw_set;
  decltype(&mosquitto_tls_set) tls_set;
  decltype(&mosquitto_reconnect_delay_set) reconnect_delay_set;
  decltype(&mosquitto_connect_callback_set) connect_callback_set;
  decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set;
  decltype(&mosquitto_publish_callback_set) publish_callback_set;
  decltype(&mosquitto_log_callback_set) log_callback_set;
  decltype(&mosquitto_connect_async) connect_async;
  decltype(&mosquitto_loop_start) loop_start;
  decltype(&mosquitto_loop_stop) loop_stop;
  decltype(&mosquitto_publish) publish;
  decltype(&mosquitto_disconnect) disconnect;
  decltype(&mosquitto_strerror) strerror;
  decltype(&mosquitto_connack_string) connack_string;
};

// The library, opened once; nullptr with `error` telling why when it cannot be.
const MosquittoLibrary* OpenMosquitto(std::string& error);

}  // namespace pc

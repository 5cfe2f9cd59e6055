/*
 * Loads the MQTT client library at run time and fills a table of function pointers through which
 * callers reach it. OpenMosquitto gives OpenOnce the library's name and a function that looks up
 * the symbols and then initialises the library. A function added to the table needs its lookup
 * here as well.
 */
#include "pc/events/mqtt/mosquitto_library.h"

#include "pc/host/shared_library.h"

namespace pc {
namespace {
// The library's soname, found when the build is configured.
constexpr const char* MosquittoSoname = VESKA_MOSQUITTO_SONAME;
}  // namespace

const MosquittoLibrary* OpenMosquitto(std::string& error) {
  return OpenOnce<MosquittoLibrary>(
      MosquittoSoname, "the MQTT client library",
      [](SharedLibrary& library, MosquittoLibrary& f) {
        // `all` turns false at the first name not found and stays so; `&=` does not short-circuit,
        // so the remaining lookups still run.
        bool all = library.Find("mosquitto_lib_init", f.lib_init);
        all &= library.Find("mosquitto_new", f.new_);
        all &= library.Find("mosquitto_destroy", f.destroy);
        all &= library.Find("mosquitto_int_option", f.int_option);
        all &= library.Find("mosquitto_will_set", f.will_set);
        all &= library.Find("mosquitto_username_pw_set", f.username_pw_set);
        all &= library.Find("mosquitto_tls_set", f.tls_set);
        all &= library.Find("mosquitto_reconnect_delay_set", f.reconnect_delay_set);
        all &= library.Find("mosquitto_connect_callback_set", f.connect_callback_set);
        all &= library.Find("mosquitto_disconnect_callback_set", f.disconnect_callback_set);
        all &= library.Find("mosquitto_publish_callback_set", f.publish_callback_set);
        all &= library.Find("mosquitto_log_callback_set", f.log_callback_set);
        all &= library.Find("mosquitto_connect_async", f.connect_async);
        all &= library.Find("mosquitto_loop_start", f.loop_start);
        all &= library.Find("mosquitto_loop_stop", f.loop_stop);
        all &= library.Find("mosquitto_publish", f.publish);
        all &= library.Find("mosquitto_disconnect", f.disconnect);
        all &= library.Find("mosquitto_strerror", f.strerror);
        all &= library.Find("mosquitto_connack_string", f.connack_string);
        // libmosquitto wants its initialisation before other calls, and the pointer may be called
        // only once its lookup has succeeded.
        if (all) f.lib_init();
        return all;
      },
      error);
}

}  // namespace pc

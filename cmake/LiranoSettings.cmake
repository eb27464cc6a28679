# Settings of the build. Production builds use these cache values; development and tests may
# override most of them at run time through the LIRANO_* environment variables (see README).
set(LIRANO_API_PRIMARY "https://api.liranovpn.ru" CACHE STRING "Primary backend endpoint")
set(LIRANO_API_FALLBACK "https://api.liranovpn.net" CACHE STRING "Fallback backend endpoint")
set(LIRANO_API_DEVELOPMENT "http://127.0.0.1:8000" CACHE STRING "Development backend endpoint")
set(LIRANO_UPLOAD_ENDPOINT "https://upload.liranovpn.ru" CACHE STRING "Upload service for support images")
set(LIRANO_DNS_RESOLVER "1.1.1.1" CACHE STRING "Public DNS resolver used inside the tunnel")
set(LIRANO_CONNECTIVITY_URL "http://connectivitycheck.gstatic.com/generate_204" CACHE STRING "Connectivity-check URL")
set(LIRANO_CONTROL_ADDRESS "127.0.0.1:9090" CACHE STRING "sing-box control interface")
set(LIRANO_PAYMENT_BOT "LiranoVpnBot" CACHE STRING "Telegram payment bot")
set(LIRANO_SUPPORT_BOT "LiranoSupportBot" CACHE STRING "Telegram support bot")
set(LIRANO_TELEGRAM_WEB_HOST "t.me" CACHE STRING "Telegram web-link host")
set(LIRANO_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the version")
# Storage constants: never change them for an installed base, every scrambled entry depends on them.
set(LIRANO_SCRAMBLE_PREFIX "lrvk:" CACHE STRING "Scramble key prefix (5 ASCII characters ending in a colon)")
set(LIRANO_SCRAMBLE_SUFFIX ":lirano" CACHE STRING "Scramble key suffix (7 ASCII characters beginning with a colon)")
set(LIRANO_SCRAMBLE_FALLBACK_ID "lirano-guest" CACHE STRING "Fallback machine identity (12 ASCII characters)")
set(LIRANO_KEYCHAIN_SERVICE "LiranoVPN" CACHE STRING "OS credential store service name for the sealing key")

string(LENGTH "${LIRANO_SCRAMBLE_PREFIX}" _p)
string(LENGTH "${LIRANO_SCRAMBLE_SUFFIX}" _s)
string(LENGTH "${LIRANO_SCRAMBLE_FALLBACK_ID}" _f)
if(NOT _p EQUAL 5 OR NOT _s EQUAL 7 OR NOT _f EQUAL 12)
  message(FATAL_ERROR "Scramble constants must be 5, 7 and 12 characters long")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/lirano_build_config.h.in
               ${PROJECT_BINARY_DIR}/generated/lirano_build_config.h @ONLY)

/*
 * Defines the logging categories declared in the header, under names that share the "lirano."
 * prefix, so filter rules can pick one area or all.
 */
#include "core/logging/log.h"

Q_LOGGING_CATEGORY(lcStartup, "lirano.startup")
Q_LOGGING_CATEGORY(lcDomain, "lirano.domain")
Q_LOGGING_CATEGORY(lcApi, "lirano.api")
Q_LOGGING_CATEGORY(lcAuth, "lirano.auth")
Q_LOGGING_CATEGORY(lcVpn, "lirano.vpn")
Q_LOGGING_CATEGORY(lcCascade, "lirano.cascade")
Q_LOGGING_CATEGORY(lcStorage, "lirano.storage")
Q_LOGGING_CATEGORY(lcSettings, "lirano.settings")
Q_LOGGING_CATEGORY(lcNotify, "lirano.notify")
Q_LOGGING_CATEGORY(lcUi, "lirano.ui")

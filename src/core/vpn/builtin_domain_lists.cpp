#include "core/vpn/builtin_domain_lists.h"

namespace lirano::builtin {

const QStringList &russianBypassDomains() {
  static const QStringList list = {
      // National zones
      QStringLiteral(".ru"),
      QStringLiteral(".su"),
      QStringLiteral(".xn--p1ai"), // .рф
      // Social network (VK) and its content, media and short-link domains
      QStringLiteral("vk.com"),
      QStringLiteral("vk.me"),
      QStringLiteral("vk.cc"),
      QStringLiteral("vk.link"),
      QStringLiteral("userapi.com"),
      QStringLiteral("vk-cdn.me"),
      QStringLiteral("vkuseraudio.com"),
      QStringLiteral("vkuservideo.net"),
      QStringLiteral("vkuserlive.net"),
      QStringLiteral("vkcache.com"),
      // Mail portal / second social network content (Mail.ru, OK)
      QStringLiteral("mycdn.me"),
      // Search portal (Yandex) with its content and file-storage domains
      QStringLiteral("yandex.com"),
      QStringLiteral("yandex.net"),
      QStringLiteral("yastatic.net"),
      QStringLiteral("yastat.net"),
      QStringLiteral("yandexcloud.net"),
      QStringLiteral("yandex.cloud"),
      QStringLiteral("yadi.sk"),
      // Banks
      QStringLiteral("sberbank.com"),
      QStringLiteral("tbank-online.com"),
      QStringLiteral("tochka.com"),
      // Public services (the federal portal itself lives under .ru; Moscow's medical portal does
      // not)
      QStringLiteral("emias.info"),
      // Marketplaces and their content domains
      QStringLiteral("ozon.com"),
      QStringLiteral("ozonusercontent.com"),
      QStringLiteral("wbstatic.net"),
      QStringLiteral("megamarket.tech"),
      // Classifieds
      QStringLiteral("avito.st"),
      QStringLiteral("youla.io"),
      // Film and video services
      QStringLiteral("okko.tv"),
      QStringLiteral("okko.sport"),
      QStringLiteral("premier.one"),
      QStringLiteral("kinopoisk-ru.clstorage.net"),
      QStringLiteral("smotreshka.tv"),
      QStringLiteral("restream-media.net"),
      QStringLiteral("24h.tv"),
      // Maps
      QStringLiteral("2gis.com"),
      // Blog platforms
      QStringLiteral("livejournal.com"),
      QStringLiteral("habr.com"),
      QStringLiteral("boosty.to"),
  };
  return list;
}

const QStringList &adBlockDomains() {
  static const QStringList list = {
      // Google advertising and measurement
      QStringLiteral("doubleclick.net"),
      QStringLiteral("googlesyndication.com"),
      QStringLiteral("googleadservices.com"),
      QStringLiteral("google-analytics.com"),
      QStringLiteral("googletagmanager.com"),
      QStringLiteral("googletagservices.com"),
      QStringLiteral("adservice.google.com"),
      QStringLiteral("app-measurement.com"),
      QStringLiteral("2mdn.net"),
      QStringLiteral("admob.com"),
      // Other large platforms' ad and tracking hosts
      QStringLiteral("an.facebook.com"),
      QStringLiteral("bat.bing.com"),
      QStringLiteral("clarity.ms"),
      QStringLiteral("amazon-adsystem.com"),
      QStringLiteral("ads.yahoo.com"),
      QStringLiteral("media.net"),
      // Ad exchanges, networks and verification
      QStringLiteral("criteo.com"),
      QStringLiteral("criteo.net"),
      QStringLiteral("taboola.com"),
      QStringLiteral("outbrain.com"),
      QStringLiteral("adnxs.com"),
      QStringLiteral("rubiconproject.com"),
      QStringLiteral("pubmatic.com"),
      QStringLiteral("openx.net"),
      QStringLiteral("casalemedia.com"),
      QStringLiteral("smartadserver.com"),
      QStringLiteral("adform.net"),
      QStringLiteral("mathtag.com"),
      QStringLiteral("adsrvr.org"),
      QStringLiteral("quantserve.com"),
      QStringLiteral("scorecardresearch.com"),
      QStringLiteral("moatads.com"),
      QStringLiteral("doubleverify.com"),
      QStringLiteral("adsafeprotected.com"),
      QStringLiteral("bidswitch.net"),
      QStringLiteral("3lift.com"),
      QStringLiteral("sharethrough.com"),
      QStringLiteral("teads.tv"),
      QStringLiteral("adroll.com"),
      QStringLiteral("smaato.net"),
      // Product analytics and attribution
      QStringLiteral("hotjar.com"),
      QStringLiteral("mixpanel.com"),
      QStringLiteral("amplitude.com"),
      QStringLiteral("segment.io"),
      QStringLiteral("appsflyer.com"),
      QStringLiteral("adjust.com"),
      QStringLiteral("kochava.com"),
      QStringLiteral("flurry.com"),
      QStringLiteral("crashlytics.com"),
      QStringLiteral("nr-data.net"),
      // Mobile ad networks
      QStringLiteral("unityads.unity3d.com"),
      QStringLiteral("applovin.com"),
      QStringLiteral("supersonicads.com"),
      QStringLiteral("vungle.com"),
      QStringLiteral("chartboost.com"),
      QStringLiteral("inmobi.com"),
      QStringLiteral("adcolony.com"),
      // Pop-under and teaser networks
      QStringLiteral("mgid.com"),
      QStringLiteral("adsterra.com"),
      QStringLiteral("propellerads.com"),
      QStringLiteral("popads.net"),
      QStringLiteral("exoclick.com"),
      // Russian ad networks, counters and analytics
      QStringLiteral("an.yandex.ru"),
      QStringLiteral("mc.yandex.ru"),
      QStringLiteral("adfox.ru"),
      QStringLiteral("yandexadexchange.net"),
      QStringLiteral("yandexmetrica.com"),
      QStringLiteral("ad.mail.ru"),
      QStringLiteral("top-fwz1.mail.ru"),
      QStringLiteral("adriver.ru"),
      QStringLiteral("counter.yadro.ru"),
      QStringLiteral("tns-counter.ru"),
      QStringLiteral("flocktory.com"),
      QStringLiteral("roistat.com"),
      QStringLiteral("targetads.io"),
      QStringLiteral("buzzoola.com"),
      QStringLiteral("betweendigital.com"),
      QStringLiteral("admitad.com"),
      QStringLiteral("smi2.ru"),
  };
  return list;
}

const QStringList &adBlockRegex() {
  static const QStringList list = {
      // Numbered video-cache hosts, e.g. r3---sn-abcd-ef12.googlevideo.com
      QStringLiteral(R"(^r[0-9]+-+sn-[a-z0-9]+-[a-z0-9]+\.googlevideo\.com$)"),
      QStringLiteral(R"(^.*\.doubleclick\.net$)"),
      QStringLiteral(R"(^.*\.googlesyndication\.com$)"),
  };
  return list;
}

} // namespace lirano::builtin

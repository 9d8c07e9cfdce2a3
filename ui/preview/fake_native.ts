// A development aid only (never built into the page, never a test): canned answers of the native
// side so that the page can be looked at in a plain browser with `npm run dev` and
// /preview.html?s=main|empty|error|busy|nogame|pending|whatsnew|selfupdate&lang=en.

import type { Message } from "../src/bridge/bridge";

const params = new URLSearchParams(location.search);
const scene = params.get("s") ?? "main";
const lang = params.get("lang") ?? "ru";

const config = {
  branding: {
    name: "Tarvel",
    wordmark: "TARVEL",
    tagline: "Grey Harbor",
    logo: "",
    accent: "#3ddc84",
    accentSoft: "#8bf5b8",
    background: "",
  },
  game: {
    dir: "/home/ann/Games/Tarvel",
    profiles: [
      {
        id: "x86",
        label: { ru: "Запуск X32", en: "Launch X32" },
        exe: "",
        args: "",
        enabled: true,
      },
      {
        id: "x64",
        label: { ru: "Запуск X64 (beta)", en: "Launch X64 (beta)" },
        exe: "",
        args: "",
        enabled: true,
      },
    ],
    loginArgs: "",
    extraArgs: "",
    multiDelayMs: 4000,
    maxClients: 6,
    folderName: "Tarvel Grey Harbor 1.4.2",
    shortcutName: "Tarvel GH 1.4.2",
  },
  update: {
    concurrency: 6,
    hashJobs: 4,
    checkOnStart: true,
    autoDownload: false,
    protect: [],
    pruneUnknown: true,
    speedLimit: 0,
    partialFiles: true,
  },
  ui: {
    lang,
    slideIntervalMs: 8000,
    reduceMotion: false,
    afterLaunch: "minimize",
    rememberLastAccount: true,
    renderer: "vulkan",
    rendererRev: 1,
    client: "x64",
  },
  links: [
    "Сайт|Website",
    "Форум|Forum",
    "Энциклопедия|Encyclopedia",
    "Поддержка|Support",
    "Правила|Rules",
  ].map((l) => {
    const [ru, en] = l.split("|");
    return { label: { ru, en }, url: "https://example.org/", icon: "" };
  }),
  socials: [
    { label: "Telegram", url: "https://t.example/", icon: "telegram" },
    { label: "Discord", url: "https://d.example/", icon: "discord" },
  ],
  server: {
    manifestUrl: "https://patch.example/manifest.json",
    contentUrl: "",
    siteUrl: "https://tarvel.example/",
    registerUrl: "",
    authUrl: "",
    allowHttpAuth: false,
    headers: [],
    routes: [],
  },
};

const accounts =
  scene === "empty"
    ? []
    : [
        {
          id: "a1",
          login: "seawarden",
          nick: "Кайа",
          note: "",
          profile: "",
          class: "druid",
          signedIn: true,
          lastUsed: 0,
        },
        {
          id: "a2",
          login: "greyharbor_alt",
          nick: "Thorne",
          note: "",
          profile: "",
          class: "warrior",
          signedIn: true,
          lastUsed: 0,
        },
        {
          id: "a3",
          login: "lanternkeeper",
          nick: "",
          note: "",
          profile: "",
          class: "",
          signedIn: false,
          lastUsed: 0,
        },
        {
          id: "a4",
          login: "mistwalker",
          nick: "Ивель",
          note: "",
          profile: "",
          class: "assassin",
          signedIn: true,
          lastUsed: 0,
        },
      ];

const content = {
  slides: [
    {
      title: { ru: "Туман над гаванью\nНовый сезон", en: "Mist over the harbour\nA new season" },
      text: {
        ru: "Маяк снова горит: открыта новая глава, морские торговцы и охота на левиафана каждую ночь.",
        en: "The lighthouse burns again: a new chapter, sea merchants and a leviathan hunt every night.",
      },
      image: "",
      url: "https://example.org/news",
      badge: { ru: "Событие · x2 опыта · до 30.06", en: "Event · x2 experience · until 30.06" },
      date: "",
      more: "",
    },
  ],
  tiles: [
    {
      title: { ru: "Донат", en: "Shop" },
      text: "",
      image: "",
      icon: "coins",
      tone: "gold",
      url: "https://example.org/",
    },
    {
      title: { ru: "Голосуй", en: "Vote" },
      text: "",
      image: "",
      icon: "star",
      tone: "",
      url: "https://example.org/",
    },
    {
      title: { ru: "Промокод", en: "Promo" },
      text: "",
      image: "",
      icon: "ticket",
      tone: "",
      url: "https://example.org/",
    },
    {
      title: { ru: "Друзья", en: "Friends" },
      text: "",
      image: "",
      icon: "link",
      tone: "",
      url: "https://example.org/",
    },
  ],
  status: { online: true, players: 1284, label: "", stale: false },
  notice: {
    ru: "Плановые работы в четверг с 06:00 до 08:00 по Москве",
    en: "Maintenance on Thursday from 06:00 to 08:00 Moscow time",
  },
  links: [],
  socials: [],
};

const plan = {
  upToDate: scene !== "pending",
  version: "1.4.2",
  localVersion: "1.4.2",
  files: scene === "pending" ? 37 : 0,
  bytes: 0,
  bytesHuman: scene === "pending" ? "412.6 MB" : "0 B",
  delete: 0,
  notes: "",
  required: false,
  launcher:
    scene === "selfupdate"
      ? {
          version: "1.3.0",
          url: "",
          sha256: "",
          size: 38 << 20,
          notes: "",
          required: false,
        }
      : null,
  sample: [],
  releasePending: scene === "pending",
  overlayFiles: 0,
};

const answers: Record<string, () => unknown> = {
  bootstrap: () => {
    if (scene === "error") throw "err.noDir|/home/ann/Games/Tarvel";
    return {
      config,
      paths: { gameDir: config.game.dir, dataDir: "", exeDir: "", detected: false },
      accounts,
      selected: ["a1", "a4"],
      launcherVersion: "1.2.17",
      localVersion: scene === "nogame" ? null : "1.4.2",
      gameFound: scene !== "nogame",
      installSuggestion: "/home/ann/Games/Tarvel Grey Harbor 1.4.2",
      clientsRunning: 0,
      whatsNew:
        scene === "whatsnew"
          ? {
              version: "1.2.17",
              notes:
                "Faster checks of large game folders.\n\nThe move dialog now shows the time left.",
            }
          : null,
      brandMark: "Tarvel Launcher",
      brandSite: "https://tarvel.example/",
    };
  },
  fetch_content: () => content,
  check_updates: () => plan,
  clients_list: () =>
    scene === "main" ? [{ pid: 4242, account: "a2", login: "greyharbor_alt", nick: "Thorne" }] : [],
  peek_update: () => ({ releaseChanged: false, overlayChanged: false, version: "1.4.2" }),
  // The dialogs.
  account_roles: () => [
    { id: 1, name: "Кайа", class: "druid", level: 87 },
    { id: 2, name: "Morrow", class: "shaman", level: 41 },
    { id: 3, name: "Vessel", class: "archer", level: 12 },
  ],
  account_save: () => ({
    accounts,
    challenge: { ticket: "t", reason: "newDevice", login: "seawarden" },
  }),
  update_launcher: () => {
    emit("update:progress", {
      phase: "download",
      file: "launcher",
      filesDone: 0,
      filesTotal: 1,
      bytesDone: 14 << 20,
      bytesTotal: 38 << 20,
      speed: 0,
      eta: 0,
      percent: 36.8,
    });
    throw "err.httpStatus|https://patch.example/launcher|503";
  },
  account_verify: () => {
    throw "err.auth.badCode";
  },
  game_settings_read: () => ({
    available: scene !== "nogame",
    path: "/home/ann/Games/Tarvel/tidal/userdata/systemsettings.ini",
    width: 1920,
    height: 1080,
    fullScreen: true,
    wideScreen: true,
    verticalSync: false,
    gamma: 58,
    level: 3,
    sight: 3,
    shadow: 1,
    waterEffect: 3,
    treeDetail: 3,
    grassDetail: 3,
    cloudDetail: 3,
    texDetail: 0,
    simpleTerrain: false,
    fullGlow: true,
    spaceWarp: false,
    sunFlare: true,
    scaleUi: 0,
    soundVol: 64,
    musicVol: 35,
  }),
  game_resolutions: () => [
    [1280, 720],
    [1600, 900],
    [1920, 1080],
    [2560, 1440],
  ],
  vulkan_available: () => true,
  connection_route: () => "eu",
  probe_game_dir: () => ({
    hasClient: false,
    writable: true,
    exists: true,
    empty: false,
    free: 24 << 30,
    path: "",
  }),
};

function emit(name: string, payload: unknown) {
  (window as unknown as { __tarvel: { event(n: string, p: unknown): void } }).__tarvel.event(
    name,
    payload,
  );
}

(window as unknown as { webkit: unknown }).webkit = {
  messageHandlers: {
    tarvel: {
      postMessage(m: Message) {
        setTimeout(() => {
          const settle = (
            window as unknown as { __tarvel: { settle(i: number, ok: boolean, v: unknown): void } }
          ).__tarvel.settle;
          try {
            const answer = answers[m.cmd];
            if (scene === "busy" && m.cmd === "check_updates") {
              emit("update:progress", {
                phase: "download",
                file: "tidal/data/models/characters/werebeast/armor_07.pck",
                filesDone: 11,
                filesTotal: 37,
                bytesDone: 180 << 20,
                bytesTotal: 412 << 20,
                speed: 6_400_000,
                eta: 38,
                percent: 43.6,
              });
              return;
            }
            settle(m.id, true, answer ? answer() : null);
          } catch (e) {
            settle(m.id, false, e);
          }
        }, 30);
      },
    },
    tarvelWindow: { postMessage() {} },
  },
};

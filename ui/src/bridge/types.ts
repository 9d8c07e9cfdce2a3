// The shapes of the native side's answers and events, as its command handlers write them.

import type { Localized } from "../i18n/text";

export interface Link {
  label: Localized;
  url: string;
  icon: string;
}

export interface Profile {
  id: string;
  label: Localized;
  exe: string;
  args: string;
  enabled: boolean;
}

export interface ServerConfig {
  manifestUrl: string;
  contentUrl: string;
  siteUrl: string;
  registerUrl: string;
  authUrl: string;
  allowHttpAuth: boolean;
  headers: [string, string][];
  routes: { id: string; hosts: Record<string, string> }[];
}

export interface Config {
  branding: {
    name: string;
    wordmark: string;
    tagline: string;
    logo: string;
    accent: string;
    accentSoft: string;
    background: string;
  };
  game: {
    dir: string;
    profiles: Profile[];
    loginArgs: string;
    extraArgs: string;
    multiDelayMs: number;
    maxClients: number;
    folderName: string;
    shortcutName: string;
  };
  update: {
    concurrency: number;
    hashJobs: number;
    checkOnStart: boolean;
    autoDownload: boolean;
    protect: string[];
    pruneUnknown: boolean;
    speedLimit: number;
    partialFiles: boolean;
  };
  ui: {
    lang: string;
    slideIntervalMs: number;
    reduceMotion: boolean;
    afterLaunch: string;
    rememberLastAccount: boolean;
    renderer: string;
    rendererRev: number;
    client: string;
  };
  links: Link[];
  socials: Link[];
  server: ServerConfig;
}

export interface Paths {
  gameDir: string;
  dataDir: string;
  exeDir: string;
  detected: boolean;
}

// An account as the page sees it: never its secret.
export interface Account {
  id: string;
  login: string;
  nick: string;
  note: string;
  profile: string;
  class: string;
  signedIn: boolean;
  lastUsed: number;
}

export interface Boot {
  config: Config;
  paths: Paths;
  accounts: Account[];
  selected: string[];
  launcherVersion: string;
  localVersion: string | null;
  gameFound: boolean;
  installSuggestion: string;
  clientsRunning: number;
  whatsNew: { version: string; notes: string } | null;
  brandMark: string;
  brandSite: string;
}

export interface LauncherOffer {
  version: string;
  url: string;
  sha256: string;
  size: number;
  notes: string;
  required: boolean;
}

// The summary of an update check.
export interface Plan {
  upToDate: boolean;
  version: string;
  localVersion: string;
  files: number;
  bytes: number;
  bytesHuman: string;
  delete: number;
  notes: string;
  required: boolean;
  launcher: LauncherOffer | null;
  sample: string[];
  releasePending: boolean;
  overlayFiles: number;
}

export type Phase = "idle" | "scan" | "download" | "apply" | "done" | "cancelled" | "error";

export interface Progress {
  phase: Phase;
  file: string;
  detail?: string;
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
  speed: number;
  eta: number;
  percent: number;
}

export interface RunResult {
  updated: number;
  deleted: number;
  bytes: number;
  version: string;
  elapsedMs: number;
}

export interface Peek {
  releaseChanged: boolean;
  overlayChanged: boolean;
  version: string;
}

export interface Challenge {
  ticket: string;
  reason: "newIp" | "newDevice";
  login: string;
}

export interface LaunchChallenge extends Challenge {
  account: string;
}

export interface LaunchResult {
  started: { pid: number; account: string; nick: string }[];
  failed: string[];
  signedOut: string[];
  challenge: LaunchChallenge | null;
}

// A running game client; `account`, `login` and `nick` are empty for a client this launcher did
// not start.
export interface RunningClient {
  pid: number;
  account: string;
  login: string;
  nick: string;
}

export interface Role {
  id: number;
  name: string;
  class: string;
  level: number;
}

export interface AccountInput {
  id: string;
  login: string;
  nick: string;
  class: string;
  note: string;
  profile: string;
  password: string | null;
  captcha: string | null;
}

export interface Probe {
  hasClient: boolean;
  writable: boolean;
  exists: boolean;
  empty: boolean;
  free: number;
  path: string;
}

export interface GameSettings {
  available: boolean;
  path: string;
  width: number;
  height: number;
  fullScreen: boolean;
  wideScreen: boolean;
  verticalSync: boolean;
  gamma: number;
  level: number;
  sight: number;
  shadow: number;
  waterEffect: number;
  treeDetail: number;
  grassDetail: number;
  cloudDetail: number;
  texDetail: number;
  simpleTerrain: boolean;
  fullGlow: boolean;
  spaceWarp: boolean;
  sunFlare: boolean;
  scaleUi: number;
  soundVol: number;
  musicVol: number;
}

export interface Slide {
  title: Localized;
  text: Localized;
  image: string;
  url: string;
  badge: Localized;
  date: string;
  more: Localized;
}

export interface Tile {
  title: Localized;
  text: Localized;
  image: string;
  icon: string;
  tone: string;
  url: string;
}

export interface ServerStatus {
  online: boolean;
  players: number;
  label: Localized;
  stale: boolean;
}

export interface Content {
  slides: Slide[];
  tiles: Tile[];
  status: ServerStatus | null;
  notice: Localized;
  links: Link[];
  socials: Link[];
}

// The end-to-end harness: everything a scenario needs, from one import.
export { startWorld, type Answer, type World, type WorldOptions } from "./world";
export { Session, type Element, type JsonValue } from "./webdriver";
export { bins, outputDir, repoRoot } from "./paths";
export { defaultTree, type FixtureAccount, type ReleaseOptions, type TreeFile } from "./servers";
export { sleep } from "./processes";

import { describe, expect, it } from "vitest";
import { routeLabel, siteLabel, speedLimitOf } from "./settings_rules";

describe("speed limit field", () => {
  it.each([
    { text: "512", expected: 512 },
    { text: " 2048 ", expected: 2048 },
    { text: "1.9", expected: 1 },
    { text: "-5", expected: 0 },
    { text: "fast", expected: 0 },
    { text: "12kb", expected: 0 },
    { text: "", expected: 0 },
    { text: "1e30", expected: 0 },
    { text: "9".repeat(30), expected: 0 },
  ])("'$text' is $expected", ({ text, expected }) => {
    expect(speedLimitOf(text)).toBe(expected);
  });
});

describe("about pane", () => {
  it.each([
    { route: "eu", expected: { key: "about.route.eu" } },
    { route: "ru", expected: { key: "about.route.ru" } },
    { route: "", expected: { key: "about.route.dns" } },
    { route: "asia-2", expected: { text: "asia-2" } },
  ])("route '$route'", ({ route, expected }) => {
    expect(routeLabel(route)).toEqual(expected);
  });

  it.each([
    { url: "https://tarvel.example/", expected: "tarvel.example" },
    { url: "http://tarvel.example/en", expected: "tarvel.example/en" },
    { url: "tarvel.example", expected: "tarvel.example" },
  ])("site $url", ({ url, expected }) => {
    expect(siteLabel(url)).toBe(expected);
  });
});

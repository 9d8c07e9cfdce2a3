import { render } from "preact";
import "./theme/fonts.css";
import "./theme/tokens.css";
import "./theme/base.css";
import { App } from "./App";
import { startPage } from "./flows/startup";

const root = document.getElementById("app");
if (root) render(<App />, root);
void startPage();

// Child processes of a world: started with their output in a log file, stopped in reverse order,
// however the scenario ends.
import { spawn, type ChildProcess } from "node:child_process";
import { createWriteStream } from "node:fs";
import { once } from "node:events";
import net from "node:net";

export interface Started {
  child: ChildProcess;
  log: string;
  // Resolves with the exit code (or the signal's name) once the process has ended.
  exited: Promise<number | string>;
}

export interface StartOptions {
  env?: NodeJS.ProcessEnv;
  cwd?: string;
  // Resolve only after the process printed a first line on standard output; that line is
  // returned (servers print their address).
  firstLine?: boolean;
  timeoutMs?: number;
}

export async function start(
  program: string,
  args: string[],
  log: string,
  options: StartOptions = {},
): Promise<Started & { line: string }> {
  const out = createWriteStream(log, { flags: "a" });
  await once(out, "open");
  const child = spawn(program, args, {
    env: options.env ?? process.env,
    cwd: options.cwd,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise<number | string>((resolve) => {
    child.on("exit", (code, signal) => resolve(code ?? signal ?? "unknown"));
  });
  child.on("error", (error) => out.write(`spawn failed: ${error.message}\n`));
  child.stderr?.pipe(out, { end: false });
  let line = "";
  if (options.firstLine) {
    line = await new Promise<string>((resolve, reject) => {
      let buffered = "";
      const timer = setTimeout(
        () =>
          reject(
            new Error(
              `${program} printed no line within ${options.timeoutMs ?? 15000} ms; see ${log}`,
            ),
          ),
        options.timeoutMs ?? 15000,
      );
      child.stdout?.on("data", (chunk: Buffer) => {
        buffered += chunk.toString();
        const end = buffered.indexOf("\n");
        if (end >= 0) {
          clearTimeout(timer);
          resolve(buffered.slice(0, end).trim());
        }
      });
      void exited.then((code) => {
        clearTimeout(timer);
        reject(new Error(`${program} ended (${code}) before it printed its line; see ${log}`));
      });
    });
  }
  child.stdout?.pipe(out, { end: false });
  return { child, log, exited, line };
}

// Asks the process to end (SIGTERM), then kills it after `graceMs`.
export async function stop(process: Started, graceMs = 5000): Promise<void> {
  const { child } = process;
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
  await process.exited;
  clearTimeout(timer);
}

// A free TCP port on the loopback address.
export async function freePort(): Promise<number> {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const address = server.address();
  server.close();
  if (address === null || typeof address === "string") throw new Error("no port");
  return address.port;
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The fake model gateway program (lumavell-fake-gateway, built beside the program) on loopback:
// the test queues what it answers, one JSON command line each, and reads the requests it got.
import { spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { buildDir } from './program';

export interface GatewayRequest {
  method: string;
  path: string;
  query?: string;
  // The parsed JSON body, or the text when it is none.
  body: any;
  client_gone: boolean;
}

export interface ToolCall {
  name: string;
  input: Record<string, unknown>;
  id?: string;
}

export interface TextOptions {
  // Between two pieces, and before the end.
  delayMs?: number;
  // Sends no end: the reply stalls until the client leaves.
  stall?: boolean;
  stopReason?: string;
}

export class FakeGateway {
  private readonly waiting: Array<(line: string) => void> = [];
  private log = '';

  private constructor(
    private readonly child: ChildProcess,
    readonly url: string,
    lines: readline.Interface,
  ) {
    lines.on('line', (line) => this.waiting.shift()?.(line));
  }

  static async start(): Promise<FakeGateway> {
    const child = spawn(path.join(buildDir, 'lumavell-fake-gateway'), [], { stdio: ['pipe', 'pipe', 'pipe'] });
    const lines = readline.createInterface({ input: child.stdout! });
    let log = '';
    child.stderr!.on('data', (chunk) => (log += chunk));
    const url = await new Promise<string>((resolve, reject) => {
      lines.once('line', resolve);
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`lumavell-fake-gateway ended (${code}): ${log}`)));
    });
    const gateway = new FakeGateway(child, url, lines);
    gateway.log = log;
    child.stderr!.on('data', (chunk) => (gateway.log += chunk));
    return gateway;
  }

  // What the program under test needs to reach this gateway with a throw-away credential.
  env(): Record<string, string> {
    return {
      LUMAVELL_GATEWAY_URL: this.url,
      LUMAVELL_GATEWAY_TOKEN: 'window-test-token',
      no_proxy: '127.0.0.1,localhost',
      NO_PROXY: '127.0.0.1,localhost',
    };
  }

  // Sends one command and gives its answer; a refused command throws with the gateway's reason.
  command(command: Record<string, unknown>): Promise<Record<string, any>> {
    return new Promise((resolve, reject) => {
      this.waiting.push((line) => {
        const answer = JSON.parse(line) as Record<string, any>;
        if (answer.ok) resolve(answer);
        else reject(new Error(`fake gateway refused ${JSON.stringify(command)}: ${answer.error}`));
      });
      this.child.stdin!.write(`${JSON.stringify(command)}\n`);
    });
  }

  // Every model list answers these models.
  models(models: Array<{ id: string; name: string }>) {
    return this.command({ cmd: 'models', models });
  }

  // The next reply: one text delta per piece.
  text(pieces: string[], { delayMs = 0, stall = false, stopReason }: TextOptions = {}) {
    return this.command({ cmd: 'text', pieces, delay_ms: delayMs, then: stall ? 'stall' : 'finish', ...(stopReason ? { stop_reason: stopReason } : {}) });
  }

  // The next reply: optional text, then these tool calls.
  tools(calls: ToolCall[], text = '') {
    return this.command({ cmd: 'tools', text, calls });
  }

  // The next reply: `count` text deltas, the pieces in turn, at `rate` deltas a second.
  stream(count: number, rate: number, pieces: string[]) {
    return this.command({ cmd: 'stream', count, rate, pieces });
  }

  async requests(from = 0): Promise<GatewayRequest[]> {
    return (await this.command({ cmd: 'requests', from })).requests as GatewayRequest[];
  }

  // The requests to "/v1/messages", in order.
  async replies(): Promise<GatewayRequest[]> {
    return (await this.requests()).filter((request) => request.path === '/v1/messages');
  }

  async waitForRequests(count: number, timeoutMs = 30000): Promise<void> {
    await this.command({ cmd: 'wait', count, timeout_ms: timeoutMs });
  }

  // Waits until the client left request `index` (of all requests).
  async waitClientGone(index: number, timeoutMs = 30000): Promise<void> {
    await this.command({ cmd: 'wait_gone', index, timeout_ms: timeoutMs });
  }

  stderr(): string {
    return this.log;
  }

  // Ends its input; it stops, waking every stalled answer.
  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin!.end();
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
  }
}

// The bench of the end-to-end scenario: a private environment for the program (settings folder, pipe name,
// offscreen), the windows it starts, and the real peers the terminals talk to (loopback TCP, a socat serial
// pair). No timing is asserted anywhere: every wait is for an event, with a generous limit that only turns a
// hang into a failure.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tty from 'node:tty';

// Far beyond anything a loaded 2-core machine needs; reached only when something hangs.
export const Limite = 60000;

// The official SDK's client classes; a run without the SDK installed is skipped (exit 77, as CTest is told).
export async function caricaSdk() {
  try {
    const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
    const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
    return { Client, StdioClientTransport };
  } catch (failure) {
    console.log(`SKIP: @modelcontextprotocol/sdk is not installed (${failure.code ?? failure.message})`);
    process.exit(77);
  }
}

export const pausa = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until condizione() holds; fails with cosa after ms.
export async function finche(condizione, cosa, ms = Limite) {
  const fine = Date.now() + ms;
  while (!(await condizione())) {
    if (Date.now() > fine) assert.fail(`non successo in ${ms} ms: ${cosa}`);
    await pausa(20);
  }
}

// A settings folder, a runtime folder and a pipe name of its own; ini is the starting settings file.
export function ambiente(nome, ini = '') {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), `nivara-${nome}-`));
  const runtime = path.join(base, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const dati = path.join(base, 'dati');
  fs.mkdirSync(dati);
  if (ini) fs.writeFileSync(path.join(dati, 'nivara.ini'), ini);
  const pipe = `nivara-${nome}-${process.pid}`;
  return {
    base,
    pipe,
    env: {
      PATH: process.env.PATH,
      HOME: base,
      NIVARA_CARTELLA: dati,
      XDG_RUNTIME_DIR: runtime,
      XDG_CONFIG_HOME: path.join(base, 'config'),
      NIVARA_PIPE: pipe,
      QT_QPA_PLATFORM: 'offscreen',
      // The automatic update check asks loopback only, where nobody answers.
      NIVARA_AGGIORNAMENTI: 'http://127.0.0.1:9/x.json',
    },
    // The windows started with this pipe name: found by their environment, since a bridge leaves its window
    // running.
    finestre() {
      const trovate = [];
      for (const voce of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(voce) || Number(voce) === process.pid) continue;
        try {
          const environ = fs.readFileSync(`/proc/${voce}/environ`, 'latin1').split('\0');
          const argomenti = fs.readFileSync(`/proc/${voce}/cmdline`, 'latin1').split('\0');
          const stato = fs.readFileSync(`/proc/${voce}/stat`, 'latin1');
          const zombie = / Z /.test(stato.slice(stato.lastIndexOf(')')));
          if (!zombie && environ.includes(`NIVARA_PIPE=${pipe}`) && !argomenti.includes('--mcp')) trovate.push(Number(voce));
        } catch {
          // gone meanwhile, or not ours
        }
      }
      return trovate;
    },
    async chiudiFinestre() {
      for (const pid of this.finestre()) {
        try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
      }
      for (let i = 0; i < 200 && this.finestre().length > 0; ++i) await pausa(50);
      for (const pid of this.finestre()) {
        try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
      }
    },
    async fine() {
      await this.chiudiFinestre();
      fs.rmSync(base, { recursive: true, force: true });
    },
  };
}

// A loopback TCP peer that keeps every byte it receives, and answers each line (CR or LF ended; control
// bytes and key sequences left out) with "eco: " + the line and the prompt "> ".
export async function pariEco() {
  const pari = { ricevuti: Buffer.alloc(0), prese: [] };
  let riga = '';
  pari.server = net.createServer((presa) => {
    pari.prese.push(presa);
    presa.on('data', (pezzo) => {
      pari.ricevuti = Buffer.concat([pari.ricevuti, pezzo]);
      for (const c of pezzo.toString('latin1')) {
        if (c === '\r' || c === '\n') {
          riga = riga.replace(/\x1b\[[0-9;]*[~A-Za-z]/g, '');
          if (riga.length > 0) presa.write(`eco: ${Buffer.from(riga, 'latin1').toString('utf8')}\r\n> `);
          riga = '';
        } else if (c >= ' ' || c === '\x1b') {
          riga += c;
        }
      }
    });
    presa.on('error', () => {});
  });
  await new Promise((resolve) => pari.server.listen(0, '127.0.0.1', resolve));
  pari.porta = pari.server.address().port;
  pari.ha = (byte) => pari.ricevuti.includes(Buffer.from(byte, 'latin1'));
  pari.chiudi = () => {
    for (const presa of pari.prese) presa.destroy();
    pari.server.close();
  };
  return pari;
}

// A loopback TCP peer that only listens: the far end of one side of a bridge, driven by the test.
export async function pariMuto() {
  const pari = { ricevuti: Buffer.alloc(0), presa: null };
  pari.server = net.createServer((presa) => {
    pari.presa = presa;
    presa.on('data', (pezzo) => { pari.ricevuti = Buffer.concat([pari.ricevuti, pezzo]); });
    presa.on('error', () => {});
  });
  await new Promise((resolve) => pari.server.listen(0, '127.0.0.1', resolve));
  pari.porta = pari.server.address().port;
  pari.testo = () => pari.ricevuti.toString('utf8');
  pari.chiudi = () => {
    pari.presa?.destroy();
    pari.server.close();
  };
  return pari;
}

// Two linked pseudo-terminals made by socat: the program opens A as its serial device, the test plays the
// device on B.
export async function coppiaSeriale(cartella) {
  const a = path.join(cartella, 'ttyA');
  const b = path.join(cartella, 'ttyB');
  const socat = spawn('socat', ['-d', '-d', `pty,raw,echo=0,link=${a}`, `pty,raw,echo=0,link=${b}`],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let diagnosi = '';
  socat.stderr.on('data', (d) => { diagnosi += d; });
  const partito = await new Promise((resolve) => {
    socat.on('error', () => resolve(false));
    socat.on('spawn', () => resolve(true));
  });
  if (!partito) return null;
  await finche(() => fs.existsSync(a) && fs.existsSync(b) || socat.exitCode !== null, `socat: ${diagnosi}`);
  assert.equal(socat.exitCode, null, `socat ended: ${diagnosi}`);
  const capo = new tty.ReadStream(fs.openSync(b, fs.constants.O_RDWR | fs.constants.O_NOCTTY));
  const coppia = { a, ricevuti: Buffer.alloc(0), capo };
  capo.on('data', (pezzo) => { coppia.ricevuti = Buffer.concat([coppia.ricevuti, pezzo]); });
  capo.on('error', () => {});
  coppia.scrivi = (testo) => capo.write(testo);
  coppia.chiudi = async () => {
    capo.destroy();
    if (socat.exitCode === null) {
      socat.kill();
      await new Promise((resolve) => socat.on('exit', resolve));
    }
  };
  return coppia;
}

// Starts the program as given; fine resolves with its exit status and what it wrote.
export function avvia(programma, argomenti, env, ms = 180000) {
  const processo = spawn(programma, argomenti, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const esito = { errori: '', uscita: '' };
  processo.stderr.on('data', (d) => { esito.errori += d; });
  processo.stdout.on('data', (d) => { esito.uscita += d; });
  const guardia = setTimeout(() => processo.kill('SIGKILL'), ms);
  const fine = new Promise((resolve) => {
    processo.on('exit', (codice, segnale) => {
      clearTimeout(guardia);
      resolve({ ...esito, codice, segnale });
    });
  });
  return { processo, esito, fine };
}

// The client's side of one bridge process started by the official SDK client (sdk: its Client and
// StdioClientTransport); chiamato hears the name of every tool called.
export function clienteMcp(sdk, programma, nome, env, argomenti = ['--mcp'], chiamato = () => {}) {
  const client = new sdk.Client({ name: nome, version: '0.0.1' });
  const transport = new sdk.StdioClientTransport({ command: programma, args: argomenti, env, stderr: 'inherit' });
  const chiama = async (strumento, args = {}) => {
    chiamato(strumento);
    const result = await client.callTool({ name: strumento, arguments: args }, undefined, { timeout: 3 * Limite });
    assert.equal(typeof result.isError, 'boolean', `${strumento}: ${JSON.stringify(result)}`);
    return { result, text: result.content?.find((c) => c.type === 'text')?.text ?? '' };
  };
  return {
    client,
    connetti: () => client.connect(transport),
    chiama,
    // A success: its text.
    ok: async (strumento, args) => {
      const { result, text } = await chiama(strumento, args);
      assert.equal(result.isError, false, `${strumento} ${JSON.stringify(args ?? {})}: ${text}`);
      return text;
    },
    // A tool error: its text.
    errore: async (strumento, args) => {
      const { result, text } = await chiama(strumento, args);
      assert.equal(result.isError, true, `${strumento} ${JSON.stringify(args ?? {})} should fail: ${text}`);
      return text;
    },
  };
}

export interface Apache {
  base: string;
  port: number;
  stop(): Promise<void>;
}
export function startApache(root: string): Promise<Apache>;
